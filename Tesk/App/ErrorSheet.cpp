/*
 * Shows an error as a non-blocking warning box: the call returns with the sheet still open, and
 * the box, which is not handed to the caller, deletes itself once closed.
 */
#include "ErrorSheet.h"

#include <QAbstractButton>
#include <QMessageBox>

void presentErrorSheet(QWidget* window, const Platform::Error& error) {
    auto* box = new QMessageBox(QMessageBox::Warning, QString(), QString::fromStdString(error.localizedDescription),
                                QMessageBox::Ok, window);
    box->setObjectName("errorSheet");
    if (QAbstractButton* ok = box->button(QMessageBox::Ok)) ok->setObjectName("okButton");
    box->setInformativeText(QString::fromStdString(error.recoverySuggestion));
    box->setWindowModality(Qt::WindowModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
