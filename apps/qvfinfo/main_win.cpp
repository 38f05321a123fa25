// SPDX-License-Identifier: GPL-2.0-or-later
#include "apps/qvfinfo/main_win.h"

#include <QAbstractTextDocumentLayout>
#include <QPlainTextEdit>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>

#include "container/info_report.h"
#include "platform/shell/app_shell.h"
#include "platform/shell/file_drop.h"
#include "platform/shell/user_prompts.h"

namespace qvfinfo {

namespace {
constexpr QSize kDesignedOuterSize(470, 489);
constexpr int kDesignedFontPixels = 19;
constexpr int kSmallestFontPixels = 9;
}  // namespace

TMain::TMain(std::filesystem::path firstArgument, QWidget* parent)
    : QWidget(parent), firstArgument_(std::move(firstArgument)) {
    setObjectName("Main");
    // The designed size is the outer one; until the window system shows its frame, the client area gets it.
    resize(kDesignedOuterSize);
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);

    InfoMemo = new QPlainTextEdit(this);
    InfoMemo->setObjectName("InfoMemo");
    InfoMemo->setFont(platform::JapaneseFixedFont(kDesignedFontPixels));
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
    platform::AcceptFileDrops(this, [this] { return openingDone_ && !endRequested_; },
                              [this](const std::filesystem::path& file) { OpenDroppedFile(file); });
}

void TMain::OpenDroppedFile(const std::filesystem::path& file) {
    firstArgument_ = file;
    OpenStartupFile();
}

void TMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FitMemoFont();
}

void TMain::ApplyDesignedOuterSize() {
    const QSize frame = frameGeometry().size() - geometry().size();
    if (frame.width() > 0 || frame.height() > 0) resize(kDesignedOuterSize - frame);
}

void TMain::FitMemoFont() {
    QTextDocument* document = InfoMemo->document();
    // The memo fills the client area: what its frame and the document's margins leave is for the lines.
    const double available = InfoMemo->height() - 2 * InfoMemo->frameWidth() - 2 * document->documentMargin();
    for (int pixels = kDesignedFontPixels;; --pixels) {
        InfoMemo->setFont(platform::JapaneseFixedFont(pixels));
        double used = 0;  // the height of the lines as laid out, wrapped ones taking several rows
        for (QTextBlock block = document->firstBlock(); block.isValid(); block = block.next()) {
            // The empty line after the last line break holds nothing to read.
            if (!block.next().isValid() && block.text().isEmpty()) break;
            used += document->documentLayout()->blockBoundingRect(block).height();
        }
        if (used <= available || pixels == kSmallestFontPixels) return;
    }
}

void TMain::OpenStartupFile() {
    ApplyDesignedOuterSize();
    const auto path = platform::ChooseStartupFile(this, firstArgument_, {{}, kOpenFilter, kDefaultExtension, {}, {}});
    if (!path) {
        endRequested_ = true;
        platform::EndProgram(this);
        return;
    }
    // A read error leaves the memo as it was; the error box shows what failed.
    InfoMemo->setPlainText(platform::MemoText(qvf::BuildQvfInfoText(*path)));
    FitMemoFont();
}

}  // namespace qvfinfo
