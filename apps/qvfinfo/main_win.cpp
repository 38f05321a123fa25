#include "apps/qvfinfo/main_win.h"

#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "container/info_report.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/user_prompts.h"

namespace qvfinfo {

TMain::TMain(std::filesystem::path firstArgument, QWidget* parent)
    : QWidget(parent), firstArgument_(std::move(firstArgument)) {
    setObjectName("Main");
    resize(470, 489);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    InfoMemo = new QPlainTextEdit(this);
    InfoMemo->setObjectName("InfoMemo");
    InfoMemo->setFont(platform::JapaneseFixedFont(19));
    InfoMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    InfoMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    InfoMemo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    InfoMemo->setReadOnly(false);
    InfoMemo->setPlainText("InfoMemo");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(InfoMemo);

    FormCreate();
}

void TMain::FormCreate() {
    platform::SetApplicationTitle(this, kTitle);
    platform::ScheduleStartup(this, [this] {
        // Marks the opening as run even when it fails; the error box has then been shown.
        struct Done {
            bool& flag;
            ~Done() { flag = true; }
        } done{openingDone_};
        OpenStartupFile();
    });
}

void TMain::OpenStartupFile() {
    const auto path = platform::ChooseStartupFile(this, firstArgument_, {{}, kOpenFilter, kDefaultExtension, {}, {}});
    if (!path) {
        endRequested_ = true;
        platform::EndProgram(this);
        return;
    }
    // A read error leaves the memo as it was; the error box shows what failed.
    InfoMemo->setPlainText(QString::fromStdString(qvf::BuildQvfInfoText(*path)));
}

}  // namespace qvfinfo
