// SPDX-License-Identifier: GPL-2.0-or-later
#include <algorithm>

#include <QFileDialog>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressDialog>
#include <QScreen>
#include <QString>
#include <QStringList>

#include "platform/shell/user_prompts.h"

namespace platform {

namespace {

QString Q(const std::string& s) { return QString::fromUtf8(s.c_str(), qsizetype(s.size())); }

std::filesystem::path ToPath(const QString& s) {
    const QByteArray utf8 = s.toUtf8();
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.constData()), utf8.size()));
}

QString StartPath(const FileDialogRequest& r) {
    QString dir = r.InitialDirectory.empty() ? QString() : Q(r.InitialDirectory.string());
    if (r.InitialFileName.empty()) return dir;
    return dir.isEmpty() ? Q(r.InitialFileName) : dir + "/" + Q(r.InitialFileName);
}

// A message box in the middle of the screen (of its window, else the primary one), wherever its window is:
// at start-up the window may not be on screen yet, or not yet where the window manager will put it. It is
// placed once it knows its size, before it is mapped, so the window manager takes the place as given.
void PlaceInScreenCentre(QWidget& box) {
    QScreen* on = box.screen() ? box.screen() : QGuiApplication::primaryScreen();
    if (!on) return;
    QRect place(QPoint(0, 0), box.size());
    place.moveCenter(on->availableGeometry().center());
    // move() places the frame: the frame's margins, where already known, go before the box.
    box.move(place.topLeft() - (box.geometry().topLeft() - box.frameGeometry().topLeft()));
}

class CentredMessageBox final : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);  // sizes the box to its text and buttons
        PlaceInScreenCentre(*this);
    }
};

// A progress dialog over its window, or in the middle of the screen while that window is not shown yet (a
// video opened at start-up).
class PlacedProgressDialog final : public QProgressDialog {
public:
    using QProgressDialog::QProgressDialog;

protected:
    void showEvent(QShowEvent* event) override {
        QProgressDialog::showEvent(event);
        if (!parentWidget() || !parentWidget()->isVisible()) PlaceInScreenCentre(*this);
    }
};

// Work on the calling thread in a modal QProgressDialog.
class ProgressDialog final : public ProgressPrompt {
public:
    ProgressDialog(QWidget* parent, const ProgressRequest& r) : dialog_(Q(r.Text), Q(r.CancelText), 0, kSteps, parent) {
        dialog_.setWindowTitle(Q(r.Caption));
        dialog_.setMinimumWidth(480);  // the caption whole
        dialog_.setWindowModality(Qt::ApplicationModal);
        dialog_.setMinimumDuration(r.ShowAfterMs);
        dialog_.setAutoReset(false);
        dialog_.setAutoClose(false);
        if (r.CancelText.empty()) dialog_.setCancelButton(nullptr);
        dialog_.setValue(0);
    }
    bool Update(double fraction) override {
        // A modal dialog's setValue lets the event loop run, and shows the dialog once the work looks
        // like lasting longer than the minimum duration.
        dialog_.setValue(int(std::clamp(fraction, 0.0, 1.0) * kSteps));
        return !dialog_.wasCanceled();
    }

private:
    static constexpr int kSteps = 1000;
    PlacedProgressDialog dialog_;
};

class QtPrompts final : public UserPrompts {
public:
    std::optional<std::filesystem::path> ChooseOpenFile(QWidget* parent, const FileDialogRequest& r) override {
        QFileDialog dialog(parent, Q(r.Title), StartPath(r), Q(ToQtFilter(r.Filter)));
        dialog.setAcceptMode(QFileDialog::AcceptOpen);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setDefaultSuffix(Q(r.DefaultExtension));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return ToPath(dialog.selectedFiles().first());
    }

    std::optional<std::filesystem::path> ChooseSaveFile(QWidget* parent, const FileDialogRequest& r) override {
        QFileDialog dialog(parent, Q(r.Title), StartPath(r), Q(ToQtFilter(r.Filter)));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.ConfirmOverwrite);
        dialog.setDefaultSuffix(Q(r.DefaultExtension));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return ToPath(dialog.selectedFiles().first());
    }

    MessageResult ShowMessage(QWidget* parent, const MessageRequest& r) override {
        CentredMessageBox box(parent);
        box.setText(Q(r.Text));
        box.setWindowTitle(Q(r.Caption));
        switch (r.Icon) {
            case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
            case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
            case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
            case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
            case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
        }
        switch (r.Buttons) {
            case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
            case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
            case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
            case MessageButtons::YesCancel: box.setStandardButtons(QMessageBox::Yes | QMessageBox::Cancel); break;
            case MessageButtons::YesNoCancel:
                box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
                break;
            case MessageButtons::Abort: box.setStandardButtons(QMessageBox::Abort); break;
        }
        switch (box.exec()) {
            case QMessageBox::Yes: return MessageResult::Yes;
            case QMessageBox::No: return MessageResult::No;
            case QMessageBox::Cancel: return MessageResult::Cancel;
            case QMessageBox::Ok: return MessageResult::Ok;
            default:  // closed with Esc or the title bar: the box's cancelling answer
                return r.Buttons == MessageButtons::Ok ? MessageResult::Ok
                       : r.Buttons == MessageButtons::YesNo ? MessageResult::No
                                                            : MessageResult::Cancel;
        }
    }

    std::optional<std::string> AskText(QWidget* parent, const TextRequest& r) override {
        bool ok = false;
        const QString text = QInputDialog::getText(parent, Q(r.Caption), Q(r.Prompt), QLineEdit::Normal, Q(r.Text), &ok);
        if (!ok) return std::nullopt;
        return text.toStdString();
    }

    void ShowError(QWidget* parent, const std::string& message) override {
        CentredMessageBox box(QMessageBox::Critical, QString(), Q(message), QMessageBox::Ok, parent);
        box.exec();
    }

    std::unique_ptr<ProgressPrompt> StartProgress(QWidget* parent, const ProgressRequest& r) override {
        return std::make_unique<ProgressDialog>(parent, r);
    }
};

QtPrompts& RealPrompts() {
    static QtPrompts prompts;
    return prompts;
}

UserPrompts* g_installed = nullptr;

}  // namespace

UserPrompts& Prompts() { return g_installed ? *g_installed : RealPrompts(); }

void SetPrompts(UserPrompts* prompts) { g_installed = prompts; }

std::string ToQtFilter(const std::string& filter) {
    // "QV-Film File (*.qvf)|*.qvf" becomes "QV-Film File (*.qvf)"; a description that does not show its
    // pattern gets it appended in parentheses, which is where Qt reads it from.
    const QStringList parts = Q(filter).split('|');
    QStringList entries;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        QString pattern = parts[i + 1];
        pattern.replace(';', ' ');
        const bool shown = parts[i].contains("(" + pattern + ")");
        entries << (shown ? parts[i] : parts[i] + " (" + pattern + ")");
    }
    return entries.join(";;").toStdString();
}

}  // namespace platform
