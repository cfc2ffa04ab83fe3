/*
 * Words the reasons for turning down an input: others can write the file, others can redirect the
 * way to it, or a list is over a cap. The two functions that take a variant look at which
 * alternative it holds and hand it to the function that words that case. Whether to refuse was
 * decided earlier; the code here reads the recorded status and access to explain it. User and
 * group numbers are looked up in the system's databases on each call. The texts start in lower
 * case and have no final period, since they continue a sentence.
 */
#include "InputRefusalText.h"

#include "PrivateFolder.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMebibyte = std::uint64_t{1} << 20;

// A number with its thousands apart: 10 000 000.
CString Grouped(std::uint64_t number) {
    CString digits = std::to_string(number);
    // Works from the right, so a space put in never shifts a position still to be visited. For
    // 1234567, spaces go in at 4 and then at 1, giving "1 234 567"; stopping at 3 keeps a space
    // from landing in front of the first digit.
    for (std::size_t at = digits.size(); at > 3; at -= 3) {
        digits.insert(at - 3, " ");
    }
    return digits;
}

// sysconf gives -1 when it has no size to suggest, hence the fallback. The suggestion is no upper
// limit: an entry that needs more room makes the lookup fail, and the number is shown instead of
// the name.
std::vector<char> NameBuffer(int which) {
    const long suggested = ::sysconf(which);
    return std::vector<char>(suggested > 0 ? static_cast<std::size_t>(suggested) : 16384);
}

// A user or a group by name, or by number where the system knows no name for it.
CString UserName(uid_t user) {
    std::vector<char> buffer = NameBuffer(_SC_GETPW_R_SIZE_MAX);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user is not an error: the call returns 0 and leaves the pointer null, so both are
    // tested. The name points into the buffer and has to become a CString before returning.
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
        return found->pw_name;
    }
    return std::to_string(user);
}

CString GroupName(gid_t group) {
    std::vector<char> buffer = NameBuffer(_SC_GETGR_R_SIZE_MAX);
    // The parameter of the same name hides the type, so "struct" is required here.
    struct group entry {};
    struct group* found = nullptr;
    if (::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found) == 0 &&
        found != nullptr) {
        return found->gr_name;
    }
    return std::to_string(group);
}

// Whether the file is another's: a pipe is taken only as the user's own.
bool Anothers(const struct stat& status) {
    // The rule for a pipe is stricter: one owned by the administrator passes as a file but counts
    // as another's as a pipe, unless the program itself runs as the administrator.
    return S_ISFIFO(status.st_mode) ? status.st_uid != ::geteuid()
                                    : !OwnedByUserOrAdministrator(status);
}

// Everybody besides the user and the administrator who may write the file, one after another.
CString WritersText(const WrittenByOthers& file) {
    const WriteAccess& access = file.access;
    std::vector<CString> writers;
    // A foreign owner is listed whatever the mode bits say, since an owner can give himself write
    // access at any time.
    if (Anothers(file.status)) {
        writers.push_back("пользователь " + UserName(file.status.st_uid) + " (владелец)");
    }
    if (access.groupWrites) {
        writers.push_back("группа " + GroupName(access.group));
    }
    if (access.othersWrite) {
        writers.push_back("все пользователи");
    }
    for (const WriteAccess::Entry& user : access.users) {
        // An ACL entry may be present without granting write; such entries are left out.
        if (user.writes) {
            writers.push_back("пользователь " + UserName(user.id) + " (по ACL)");
        }
    }
    for (const WriteAccess::Entry& group : access.groups) {
        if (group.writes) {
            writers.push_back("группа " + GroupName(group.id) + " (по ACL)");
        }
    }
    CString text;
    for (const CString& writer : writers) {
        text += (text.empty() ? "" : ", ") + writer;
    }
    return text;
}

// What of a folder lets others put, move or remove the entries in it.
CString OpenFolderText(const WalkFailure& failure) {
    const struct stat& status = failure.status;
    // Ownership comes first because an owner can change the permission bits. Write access for all
    // is tested before the group, so a folder of mode 0777 is reported as open to any user.
    if (!OwnedByUserOrAdministrator(status)) {
        return "папка " + failure.at + " на пути к нему принадлежит пользователю " +
               UserName(status.st_uid);
    }
    if ((status.st_mode & S_IWOTH) != 0) {
        return "в папку " + failure.at + " на пути к нему может писать любой пользователь";
    }
    // Reached by elimination, without testing the group bit: it holds only for a folder already
    // found open to others.
    return "в папку " + failure.at + " на пути к нему может писать группа " +
           GroupName(status.st_gid);
}

}  // namespace

bool RefusedAsOthers(const WalkFailure& failure) {
    return failure.kind == WalkFailure::Kind::OpenToOthers ||
           failure.kind == WalkFailure::Kind::OthersLink;
}

CString OthersWayText(const WalkFailure& failure) {
    if (failure.kind == WalkFailure::Kind::OthersLink) {
        // For this kind the status is that of the link itself, so its owner is the one named.
        return "путь к нему идёт через символическую ссылку " + failure.at + " пользователя " +
               UserName(failure.status.st_uid) + "; укажите путь без чужих ссылок";
    }
    return "его могут подменить другим файлом: " + OpenFolderText(failure) +
           "; держите его в своей папке, в которую, как и в папки над ней, не может писать никто "
           "другой";
}

CString OthersWriteText(const WrittenByOthers& file, std::string_view name) {
    CString text = "изменить его могут и другие: " + WritersText(file);
    // The advice depends on the owner. Another's pipe gets no advice to copy it, another's file
    // does, and only the user's own input gets the chmod command, as changing the mode takes
    // ownership.
    if (S_ISFIFO(file.status.st_mode) && Anothers(file.status)) {
        return text + "; читается только канал, созданный вами";
    }
    if (Anothers(file.status)) {
        return text + "; скопируйте его в свой файл и укажите копию";
    }
    // On a file with an ACL the group bits act as its mask, so g-w also takes write access from
    // the named users and groups listed above.
    return text + "; закройте его для записи другим: chmod g-w,o-w " + CString(name);
}

CString ListTooLongText(const ListTooLong& tooLong) {
    constexpr const char* kSplit = "; разбейте его на несколько списков";
    if (tooLong.cap == ListTooLong::Cap::Entries) {
        return "в нём больше " + Grouped(tooLong.most) + " записей" + kSplit;
    }
    // Mebibytes are used only when they divide the cap exactly, so the figure is never rounded:
    // 67108864 gives "64 МиБ", 1500000 gives "1 500 000 байт".
    const CString size = tooLong.most % kMebibyte == 0 ? Grouped(tooLong.most / kMebibyte) + " МиБ"
                                                       : Grouped(tooLong.most) + " байт";
    return "он длиннее " + size + kSplit;
}

std::optional<CString> OthersRefusalText(const OpenedInput& opened, std::string_view name) {
    if (const auto* file = std::get_if<WrittenByOthers>(&opened)) {
        return OthersWriteText(*file, name);
    }
    // A walk that stopped at a failed call goes on to the empty result, because nobody else is to
    // blame for it.
    if (const auto* failure = std::get_if<WalkFailure>(&opened);
        failure && RefusedAsOthers(*failure)) {
        return OthersWayText(*failure);
    }
    return std::nullopt;
}

CString ListRefusalText(const ListRefusal& refusal, std::string_view name) {
    if (const auto* tooLong = std::get_if<ListTooLong>(&refusal)) {
        return ListTooLongText(*tooLong);
    }
    if (const auto* file = std::get_if<WrittenByOthers>(&refusal)) {
        return OthersWriteText(*file, name);
    }
    // Takes whatever is left to be a walk failure that RefusedAsOthers accepts, without checking;
    // ReadFileList keeps failed calls out of its refusals. A new alternative in the variant needs
    // a branch above, or std::get throws.
    return OthersWayText(std::get<WalkFailure>(refusal));
}
