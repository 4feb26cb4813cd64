/*
 * Implements the Qt-backed dialog service. Each method opens a modal Qt message box, file or
 * folder chooser, colour picker or dialog run and returns the user's answer, and OpenUrl passes a
 * link to the desktop. The free ChooseFolder wraps the service's folder chooser with path checks,
 * for callers that keep a folder string between calls.
 */
#include "app/dialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include "app/pathtext.h"
#include "base/paths.h"

namespace gw {

void QtDialogService::ShowError(QWidget* parent, const QString& text) {
    // The caption is the application's display name, which FrmIcon sets from its title in
    // ApplyLanguage.
    QMessageBox::critical(parent, QApplication::applicationDisplayName(), text);
}

void QtDialogService::ShowInformation(QWidget* parent, const QString& caption,
                                      const QString& text) {
    QMessageBox::information(parent, caption, text);
}

bool QtDialogService::AskYesNo(QWidget* parent, const QString& caption, const QString& text) {
    // The information icon, not the question mark: the box confirms what is about to happen.
    return QMessageBox::information(parent, caption, text, QMessageBox::Yes | QMessageBox::No) ==
           QMessageBox::Yes;
}

QStringList QtDialogService::GetOpenFileNames(QWidget* parent, const QString& title,
                                              const QString& folder, const QString& filter,
                                              int filterIndex) {
    // The filter is a Qt ";;" list, and the entry at filterIndex is preselected. For example,
    // index 1 of "A (*.a);;B (*.b)" selects "B (*.b)", while an out-of-range index leaves the
    // selection empty.
    QStringList filters = filter.split(";;");
    QString selected =
        filterIndex >= 0 && filterIndex < filters.size() ? filters[filterIndex] : QString();
    return QFileDialog::getOpenFileNames(parent, title, folder, filter, &selected);
}

QString QtDialogService::ChooseFolder(QWidget* parent, const QString& prompt,
                                      const QString& initial) {
    return QFileDialog::getExistingDirectory(parent, prompt, initial);
}

QColor QtDialogService::ChooseColor(QWidget* parent, const QColor& initial) {
    return QColorDialog::getColor(initial, parent);
}

bool ChooseFolder(DialogService& dialogs, const QString& title, QString& folder, QWidget* owner) {
    // A start folder that no longer exists is dropped, so the chooser opens at its default place.
    if (!FolderExists(PathBytes(folder))) folder.clear();
    QString chosen = dialogs.ChooseFolder(owner, title, folder);
    // An empty result means the user cancelled, and folder keeps its value or the clearing above.
    if (chosen.isEmpty()) return false;
    while (chosen.size() > 1 && chosen.endsWith('/')) chosen.chop(1);
    folder = chosen;
    return true;
}

int QtDialogService::ExecDialog(QDialog& dialog) {
    return dialog.exec();
}

void QtDialogService::OpenUrl(const QUrl& url) {
    QDesktopServices::openUrl(url);
}

}  // namespace gw
