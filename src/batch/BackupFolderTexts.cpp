/*
 * Turns a refused walk to a backup folder into one Russian sentence for the user. The kind of
 * failure is settled first: ownership, access and link refusals are worded from the folder's
 * status or the place where the walk stopped, and a failed call from the step under way and its
 * error number. Nothing is printed here; the caller gets the text.
 */
#include "BackupFolderTexts.h"

#include "FileErrorText.h"

#include <cstdio>
#include <string>

namespace {

constexpr const char* kOnlyPrivate =
    "резервная копия кладётся только туда, куда не может писать никто, кроме вас";

// The mask drops the file type bits, leaving at most four octal digits: st_mode 040775 gives
// "0775", and 041777 gives "1777".
CString ModeText(mode_t mode) {
    char text[8] = {};
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned int>(mode & 07777));
    return text;
}

}  // namespace

CString PrivateFolderFaultText(const struct stat& status) {
    switch (PrivateFolderFaultOf(status)) {
        case PrivateFolderFault::NotFolder:
            return "это не папка";
        case PrivateFolderFault::OwnedByAnother:
            return "она принадлежит другому пользователю";
        case PrivateFolderFault::OthersMayWrite:
            return "в неё может писать не только владелец (права " + ModeText(status.st_mode) + ")";
        case PrivateFolderFault::None:
            // No fault gives an empty text, so a caller has to check for a fault before building a
            // sentence around it.
            break;
    }
    return {};
}

CString BackupFolderRefusal(const WalkFailure& failure, const CString& path) {
    switch (failure.kind) {
        case WalkFailure::Kind::Call:
            break;
        case WalkFailure::Kind::OpenToOthers:
            return "папка " + failure.at + " на пути к " + path +
                   " открыта для записи другим пользователям (владелец " +
                   std::to_string(failure.status.st_uid) + ", права " +
                   ModeText(failure.status.st_mode) + "): " + kOnlyPrivate;
        case WalkFailure::Kind::OthersLink:
            return "путь " + path + " ведёт через символическую ссылку " + failure.at +
                   " другого пользователя: " + kOnlyPrivate;
        case WalkFailure::Kind::NotPrivate:
            return "папка " + path +
                   " не годится для резервной копии: " + PrivateFolderFaultText(failure.status);
    }
    // Only a failed call gets here, as the other kinds have returned above.
    switch (failure.doing) {
        case WalkFailure::Doing::Making:
            return "не удаётся создать папку " + path + ": " + CauseText(failure.cause);
        case WalkFailure::Doing::ClosingAccess:
            return "не удаётся закрыть доступ к папке " + path + ": " + CauseText(failure.cause);
        case WalkFailure::Doing::Opening:
            break;
    }
    return "не удаётся открыть папку " + path + ": " + CauseText(failure.cause);
}
