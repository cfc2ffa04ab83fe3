/*
 * Words a note by its kind, with both names filled in. The switch has no default, so a compiler
 * that warns of unhandled enumerators points at a kind added without a text.
 */
#include "FileNote.h"

CString FileNoteText(const FileNote& note) {
    switch (note.kind) {
        case FileNote::Kind::OwnNameHeld:
            return "Имя " + note.path +
                   " занято не файлом этой программы; он оставлен как есть, файл программы для " +
                   note.page + " записан под другим именем.";
        case FileNote::Kind::SavedCopyNotOurs:
            return "Файл " + note.path + " не создан этой программой для файла " + note.page +
                   ": он не использован, файл оставлен как есть.";
        case FileNote::Kind::PutBack:
            return "Файл " + note.page + " возвращён к прежнему содержимому из сохранённой копии " +
                   note.path + ": прошлая замена в нём не была закончена.";
    }
    // Reached with a value outside the enumerators: the bare path is given.
    return note.path;
}
