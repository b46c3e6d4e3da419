#pragma once

// Where the application's pieces meet: the document windows' environment (the
// song views, the application's menus in every window, the notes' context
// menu, the changelog), the application with its commands, printing. `tesk`
// and the tests that drive the running application both make it here.

#include <memory>

class TeskApplication;

namespace Platform {
class UserDefaults;
}

std::unique_ptr<TeskApplication> makeTeskApplication(std::shared_ptr<Platform::UserDefaults> defaults);
