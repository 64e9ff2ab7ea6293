// The main menu's Backup through the test driver: a supervisor's click leaves the archive of the
// day in the program's folder and shows nothing; a failure is told in a message box.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>

#include "shell/backup.h"
#include "session/password.h"
#include "tests/screens/shell_screens.h"

namespace fs = std::filesystem;

namespace {

class BackupMenuTest : public ::testing::Test {
protected:
    void SetUp() override { screens.addUser("CHEFE", session::hashPassword("1"), "S", "S"); }

    std::unique_ptr<ui::testing::Driver> supervisor() {
        auto d = screens.open();
        vtest::signIn(*d, "CHEFE", "1");
        EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
        return d;
    }

    vtest::ShellScreens screens{"backupmenu"};
};

}  // namespace

TEST_F(BackupMenuTest, ASupervisorsClickLeavesTheArchiveOfTheDayAndShowsNothing) {
    auto d = supervisor();
    EXPECT_EQ(d->prop("backup", "screenMask"), "Gerando backup, aguarde...");
    d->click("backup");
    EXPECT_TRUE(d->messages().empty()) << d->lastMessage();
    const fs::path folder = d->appFolder() / "backup";
    EXPECT_TRUE(fs::exists(folder / shell::backupArchiveName(std::time(nullptr))));
    EXPECT_FALSE(fs::exists(folder / "backup.sql"));
    EXPECT_EQ(d->forms(), std::vector<std::string>{"TMainForm"});
}

TEST_F(BackupMenuTest, AFailureIsToldInAMessageBox) {
    auto d = supervisor();
    // Another backup holds the folder: the click is told to wait.
    const fs::path folder = d->appFolder() / "backup";
    fs::create_directories(folder);
    const int held = ::open((folder / "backup.lock").c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    d->click("backup");
    EXPECT_EQ(d->messageTexts(),
              std::vector<std::string>{"Atenção! Já existe um backup em andamento. Aguarde o término dele e tente novamente."});
    ::close(held);

    // A dump program that fails.
    d->clearMessages();
    d->run([] {
        shell::BackupJob job = shell::sessionBackupJob();
        job.dumpProgram = "false";
        shell::runBackup(job);
    });
    EXPECT_EQ(d->messageTexts(), std::vector<std::string>{"Seu computador não está adequado para gerar backup do "
                                                          "sistema.\n\rEntre em contato com o suporte."});
    EXPECT_FALSE(fs::exists(folder / shell::backupArchiveName(std::time(nullptr))));
}
