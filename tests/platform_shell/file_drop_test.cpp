// SPDX-License-Identifier: GPL-2.0-or-later
// Files dragged onto a window: only a drag of exactly one existing local file is taken, and only while the
// window welcomes one; the dropped file is opened once the drop is over.

#include <gtest/gtest.h>

#include <QApplication>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <QUrl>
#include <QWidget>

#include "platform/shell/app_shell.h"
#include "platform/shell/file_drop.h"
#include "platform/shell/scripted_prompts.h"
#include "tests/support/file_drops.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void EnsureApplication() {
    static int argc = 1;
    static char name[] = "platform_file_drop_tests";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
}

TEST(DroppedFile, OneExistingLocalFileOnly) {
    EnsureApplication();
    qvf::test::TempDir dir;
    qvf::test::WriteWholeFile(dir / "a b ä.qvf", {'Q'});
    qvf::test::WriteWholeFile(dir / "c.qvf", {'Q'});
    const auto urls = [](std::initializer_list<QUrl> list) {
        auto* data = new QMimeData;
        data->setUrls(QList<QUrl>(list));
        return std::unique_ptr<QMimeData>(data);
    };
    const auto local = [](const fs::path& p) { return QUrl::fromLocalFile(platform::QStringFromPath(p)); };

    EXPECT_EQ(platform::DroppedFile(urls({local(dir / "a b ä.qvf")}).get()), dir / "a b ä.qvf");
    EXPECT_FALSE(platform::DroppedFile(urls({local(dir / "a b ä.qvf"), local(dir / "c.qvf")}).get()));
    EXPECT_FALSE(platform::DroppedFile(urls({local(dir / "missing.qvf")}).get()));
    EXPECT_FALSE(platform::DroppedFile(urls({local(dir.path())}).get()));  // a folder
    EXPECT_FALSE(platform::DroppedFile(urls({QUrl("https://example.org/c.qvf")}).get()));
    EXPECT_FALSE(platform::DroppedFile(urls({}).get()));
    QMimeData text;
    text.setText((dir / "c.qvf").string().c_str());
    EXPECT_FALSE(platform::DroppedFile(&text));
    EXPECT_FALSE(platform::DroppedFile(nullptr));
}

TEST(AcceptFileDrops, OpensTheDroppedFileAfterTheDropWhileWelcome) {
    EnsureApplication();
    qvf::test::TempDir dir;
    qvf::test::WriteWholeFile(dir / "c.qvf", {'Q'});
    platform::ScriptedPrompts prompts;
    QWidget window;
    // A memo over the whole window takes text drops of its own until the window takes the files.
    auto* memo = new QPlainTextEdit(&window);
    (new QVBoxLayout(&window))->addWidget(memo);
    window.resize(300, 200);
    bool welcome = false;
    std::vector<fs::path> opened;
    platform::AcceptFileDrops(&window, [&] { return welcome; }, [&](const fs::path& file) {
        opened.push_back(file);
        throw std::runtime_error("shown in the error box, not thrown through the event loop");
    });
    window.show();
    EXPECT_EQ(window.childAt(window.rect().center()), memo->viewport());
    EXPECT_FALSE(memo->viewport()->acceptDrops());

    EXPECT_FALSE(qvf::test::DropOn(&window, {dir / "c.qvf"}));
    welcome = true;
    ASSERT_TRUE(qvf::test::DropOn(&window, {dir / "c.qvf"}));
    EXPECT_TRUE(opened.empty());  // not while the file manager waits for the drop's answer
    QCoreApplication::processEvents();
    EXPECT_EQ(opened, std::vector<fs::path>{dir / "c.qvf"});
    EXPECT_EQ(prompts.Errors(), std::vector<std::string>{"shown in the error box, not thrown through the event loop"});
    EXPECT_TRUE(memo->toPlainText().isEmpty());
}

}  // namespace
