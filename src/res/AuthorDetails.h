#pragma once

// Who made the program and where to reach the author, as the About window shows them and its
// link buttons use them. The program keeps no settings: these are fixed, and this is the one
// place they are written.
namespace author_details {

inline constexpr const char* kAuthorName = "Лев Вантрелов";
// The web site, as the web button names it, and the program's own page there, which it opens.
inline constexpr const char* kWebSite = "www.vantrel.example";
inline constexpr const char* kProgramPage = "https://www.vantrel.example/programs/vantrel.html";
// The author's address, which the mail button names and writes to.
inline constexpr const char* kEmail = "author@vantrel.example";
// Where and when the program was made.
inline constexpr const char* kCredit = "Сделано в Vantrel Lab в 2026 году.";

}  // namespace author_details
