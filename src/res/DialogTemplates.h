#pragma once

#include "DialogTemplate.h"

// The program's dialog templates and its menu, as the resources describe them.
const DialogTemplate& MainDialogTemplate();
const MenuTemplate& MainMenuTemplate();
const DialogTemplate& AboutDialogTemplate();
const DialogTemplate& QuestionsDialogTemplate();
