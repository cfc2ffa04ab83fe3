// One replacement run started from the main window, as a user's click starts it, over the
// List.txt of the current directory: window_run [--run-time FILE] [--all] FIND REPLACE. Runs on
// whatever platform Qt is given (offscreen in the benchmarks) and prints nothing; its time is the
// benchmark's. With --run-time it also appends to FILE the seconds of the run alone, from the
// click to the end of the run, without the start of the application and its end.

#include "CReplaceApp.h"
#include "CReplaceDlg.h"

#include <QApplication>

#include <chrono>
#include <cstring>
#include <fstream>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    int next = 1;
    const char* runTimeFile = nullptr;
    if (argc > next + 1 && std::strcmp(argv[next], "--run-time") == 0) {
        runTimeFile = argv[next + 1];
        next += 2;
    }
    const bool all = argc > next && std::strcmp(argv[next], "--all") == 0;
    next += all ? 1 : 0;
    if (argc != next + 2) {
        return 2;
    }
    theApp.SetProgramFile(QApplication::applicationFilePath().toStdString());
    CReplaceDlg dialog;
    theApp.m_pMainWnd = &dialog;
    dialog.Create();
    dialog.show();
    dialog.m_strFind = argv[next];
    dialog.m_strReplace = argv[next + 1];
    dialog.CDialog::UpdateData(false);
    if (all) {
        dialog.OnReplaceAll();
    }
    const auto start = std::chrono::steady_clock::now();
    dialog.OnStartReplace();
    if (runTimeFile != nullptr) {
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        std::ofstream(runTimeFile, std::ios::app) << run.count() << '\n';
    }
    const bool ended = dialog.m_strLog.ends_with("Конец работы программы.");
    theApp.m_pMainWnd = nullptr;
    return ended ? 0 : 1;
}
