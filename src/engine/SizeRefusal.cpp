#include "SizeRefusal.h"

#include "FileHoles.h"

#include <cstdio>
#include <string>

namespace {

constexpr std::uint64_t kMostHoles = std::uint64_t{1} << 20;
// What a file system gives a block on disk, as the status counts them.
constexpr std::uint64_t kStatusBlock = 512;

// A number of bytes in the largest unit it reaches, to one decimal where it is not whole.
CString BytesText(std::uint64_t bytes) {
    constexpr const char* kUnits[] = {"Б", "КБ", "МБ", "ГБ", "ТБ"};
    std::size_t unit = 0;
    std::uint64_t scale = 1;
    while (unit + 1 < std::size(kUnits) && bytes >= scale * 1024) {
        scale *= 1024;
        ++unit;
    }
    if (bytes % scale == 0) {
        return std::to_string(bytes / scale) + " " + kUnits[unit];
    }
    char shown[32] = {};
    std::snprintf(shown, sizeof shown, "%.1f",
                  static_cast<double>(bytes) / static_cast<double>(scale));
    CString text(shown);
    if (const std::size_t point = text.find('.'); point != CString::npos) {
        text[point] = ',';
    }
    return text + " " + kUnits[unit];
}

}  // namespace

namespace {

// Whether `size` bytes of which `data` hold data are mostly holes.
bool MostlyHolesIn(std::uint64_t size, std::uint64_t data) {
    const std::uint64_t holes = size > data ? size - data : 0;
    return holes > kMostHoles && holes > 3 * data;
}

}  // namespace

std::optional<SizeRefusal> MostlyHoles(FileIo& io, int fd, const struct stat& status) {
    const auto size = static_cast<std::uint64_t>(status.st_size);
    const std::uint64_t onDisk = static_cast<std::uint64_t>(status.st_blocks) * kStatusBlock;
    if (!MostlyHolesIn(size, onDisk)) {
        return std::nullopt;
    }
    // Enough data to be no such page ends the count.
    const std::uint64_t data = DataBytes(io, fd, size, size / 4);
    if (!MostlyHolesIn(size, data)) {
        return std::nullopt;
    }
    return SizeRefusal{SizeRefusal::Kind::MostlyHoles, size, onDisk};
}

CString SizeRefusalText(const SizeRefusal& refusal) {
    switch (refusal.kind) {
        case SizeRefusal::Kind::TooLargeToHold:
            return "файл слишком велик, чтобы держать его в памяти целиком: в нём " +
                   BytesText(refusal.size) + ", а целиком держится не больше " +
                   BytesText(refusal.bound);
        case SizeRefusal::Kind::MostlyHoles:
            return "файл разрежен: в нём " + BytesText(refusal.size) + ", а на диске он занимает " +
                   BytesText(refusal.bound) + ", и его копия заполнила бы диск нулями";
    }
    return {};
}
