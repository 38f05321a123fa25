// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/flvfilter_setup/split_ml.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMetaObject>
#include <QWidget>

#include "platform/shell/user_prompts.h"

namespace flvfilter_setup {

std::int32_t MLType = 2;

namespace {

bool g_endRequested = false;

void FatalError(const QString& text) {
    platform::Prompts().ShowMessage(nullptr, {text.toStdString(), {}, platform::MessageButtons::Ok,
                                              platform::MessageIcon::None});
    g_endRequested = true;
    // Queued, so the event that met the fault runs to its end first; before the event loop runs, the
    // request waits for it.
    if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
}

}  // namespace

void SetMLType(std::int32_t n) { MLType = n >= 2 ? 0 : n; }

QString GetMLStr(const QString& s) {
    // QString holds whole characters, so a multi-byte character can never be taken for the bar.
    const qsizetype bar = s.indexOf(QLatin1Char('|'));
    if (bar < 0) {
        FatalError("FatalError: GetMLStr(" + s + "); is not sepchar.");
        return {};
    }
    switch (MLType) {
        case 0: return s.left(bar);
        case 1: return s.mid(bar + 1);
        default:
            FatalError("FatalError: MLType=" + QString::number(MLType) + " is not defined.");
            return {};
    }
}

void TranslateCaption(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        button->setText(GetMLStr(button->text()));
    else if (auto* group = qobject_cast<QGroupBox*>(control))
        group->setTitle(GetMLStr(group->title()));
    else if (control)
        control->setWindowTitle(GetMLStr(control->windowTitle()));
}

bool ProgramEndRequested() { return g_endRequested; }

void ClearProgramEndRequest() { g_endRequested = false; }

}  // namespace flvfilter_setup
