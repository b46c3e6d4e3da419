#pragma once

#include <memory>

#include "TeskRemoteControl/Editor/ListOfRemoteCommandsModel.h"
#include "TeskRemoteControlQt/FormSection.h"

// The contents of the parameter editor sheets: each editor model shown as
// sections of a grouped form. The views edit their models in place; nothing
// reaches the command list before Save.

namespace TeskRemoteControlQt {

// The rows of a whole-number parameter: the "Type" picker (Constant or
// Variable), then "Value", or "Minimum" and "Maximum" with a note while the two
// bounds are not apart.
void addIntegerParameterRows(EditorView* view, FormSection* section,
                             const std::shared_ptr<TeskRemoteControl::EditIntegerParameterModel>& model);

// The view of the editor a destination holds; none for the chooser and for the
// collision-rule editor, which has no sheet.
EditorView* makeParameterEditorView(const TeskRemoteControl::CommandListDestination& destination, QWidget* parent = nullptr);

}  // namespace TeskRemoteControlQt
