/*
 * Checks the Russian refusal messages for an input list that other users could alter or swap, or
 * that exceeds a cap. Small builders fill in the stat and access records by hand, so no file or
 * folder has to exist. One table pairs each refusal with its full expected text, and a single loop
 * passes every row to ListRefusalText and compares the strings exactly.
 */
#include "InputRefusalText.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <utility>
#include <vector>

namespace {

// Users and a group the system knows no name for: they are named by number.
constexpr uid_t kMember = 4321;
constexpr gid_t kTeam = 4322;

// The path inside the command must equal the one File sets and the loop passes. Only rows for a
// regular file owned by the running user expect this advice, since chmod is reserved to a file's
// owner.
const std::string kClose = "; закройте его для записи другим: chmod g-w,o-w lists/pages.txt";
const std::string kOwnFolder =
    "; держите его в своей папке, в которую, как и в папки над ней, не может писать никто другой";

WriteAccess Writers(bool group, bool others, std::vector<WriteAccess::Entry> users = {},
                    std::vector<WriteAccess::Entry> groups = {}) {
    WriteAccess access;
    access.groupWrites = group;
    access.othersWrite = others;
    access.users = std::move(users);
    access.groups = std::move(groups);
    return access;
}

// The mode bits and the access record are set independently, so a row must keep them in agreement:
// 0664 goes with Writers(true, false). Owner and group are copied into the access record here,
// which is why Writers leaves them unset.
WrittenByOthers File(mode_t type, mode_t mode, uid_t owner, WriteAccess access = {}) {
    WrittenByOthers file;
    file.path = "lists/pages.txt";
    file.status.st_mode = type | mode;
    file.status.st_uid = owner;
    file.status.st_gid = kTeam;
    access.owner = owner;
    access.group = kTeam;
    file.access = access;
    return file;
}

WalkFailure Way(WalkFailure::Kind kind, const char* at, mode_t type, uid_t owner, mode_t mode) {
    WalkFailure failure;
    failure.kind = kind;
    failure.at = at;
    failure.status.st_mode = type | mode;
    failure.status.st_uid = owner;
    failure.status.st_gid = kTeam;
    return failure;
}

// Everybody who may write an input is named, and the way to make it the user's alone: the words
// the user acts on, byte for byte.
TEST(InputRefusalText, NamesWhoElseMayWriteAndHowToMakeItSafe) {
    // Using the effective uid makes the "own file" rows hold for whichever account runs the test;
    // those rows expect no owner to be named.
    const uid_t self = ::geteuid();
    struct Case {
        const char* name;
        ListRefusal refusal;
        std::string text;
    };
    // In the ACL row, user 4322 has a false flag and must be absent from the text, while user 4321
    // and group 4322 have true and are listed.
    const Case cases[] = {
        {"its group", File(S_IFREG, 0664, self, Writers(true, false)),
         "изменить его могут и другие: группа 4322" + kClose},
        {"everybody and the ACL's named entries that write",
         File(S_IFREG, 0666, self,
              Writers(false, true, {{kMember, true}, {kMember + 1, false}}, {{kTeam, true}})),
         "изменить его могут и другие: все пользователи, пользователь 4321 (по ACL), группа 4322 "
         "(по ACL)" +
             kClose},
        {"another user's", File(S_IFREG, 0644, kMember),
         "изменить его могут и другие: пользователь 4321 (владелец); скопируйте его в свой файл "
         "и укажите копию"},
        {"another user's pipe", File(S_IFIFO, 0600, kMember),
         "изменить его могут и другие: пользователь 4321 (владелец); читается только канал, "
         "созданный вами"},
        {"a folder of another user's on the way",
         Way(WalkFailure::Kind::OpenToOthers, "/srv/site", S_IFDIR, kMember, 0755),
         "его могут подменить другим файлом: папка /srv/site на пути к нему принадлежит "
         "пользователю 4321" +
             kOwnFolder},
        {"a folder its group may change",
         Way(WalkFailure::Kind::OpenToOthers, "/srv/site", S_IFDIR, self, 02775),
         "его могут подменить другим файлом: в папку /srv/site на пути к нему может писать "
         "группа 4322" +
             kOwnFolder},
        {"another user's link on the way",
         Way(WalkFailure::Kind::OthersLink, "/srv/site/lists", S_IFLNK, kMember, 0777),
         "путь к нему идёт через символическую ссылку /srv/site/lists пользователя 4321; укажите "
         "путь без чужих ссылок"},
        {"the cap of bytes", ListTooLong{ListTooLong::Cap::Bytes, kMostListBytes},
         "он длиннее 512 МиБ; разбейте его на несколько списков"},
        {"a cap of bytes set lower", ListTooLong{ListTooLong::Cap::Bytes, 1000},
         "он длиннее 1 000 байт; разбейте его на несколько списков"},
        {"the cap of entries", ListTooLong{ListTooLong::Cap::Entries, kMostListEntries},
         "в нём больше 10 000 000 записей; разбейте его на несколько списков"},
    };
    // A mismatch is reported under the row's name and the loop goes on, so one run shows all
    // differing texts.
    for (const Case& c : cases) {
        EXPECT_EQ(ListRefusalText(c.refusal, "lists/pages.txt"), c.text) << c.name;
    }
}

}  // namespace
