#pragma once

#include "CString.h"
#include "ListReading.h"
#include "OwnInput.h"

#include <optional>
#include <string_view>

// The words for an input the tool would not take (a list, the edits, a text): who besides the
// user could have written it and how to make it safe, or the cap a list went past. Each is what
// follows "… не принят: ", `name` being the file as the user gave it.

// Whether the walk stopped where others could have changed the way (a folder open to them,
// another user's link), rather than at a call that failed.
bool RefusedAsOthers(const WalkFailure& failure);

// Who else could have replaced the file on its way, and what to do about it; for a failure
// RefusedAsOthers tells of.
CString OthersWayText(const WalkFailure& failure);

// Who else may write the file, and what to do about it.
CString OthersWriteText(const WrittenByOthers& file, std::string_view name);

// Who else could have written an input, or replaced it on its way, and what to do about it;
// nothing when it was opened, or a call failed.
std::optional<CString> OthersRefusalText(const OpenedInput& opened, std::string_view name);

// The cap the list went past, and what to do about it.
CString ListTooLongText(const ListTooLong& tooLong);

// Any of these, for a list.
CString ListRefusalText(const ListRefusal& refusal, std::string_view name);
