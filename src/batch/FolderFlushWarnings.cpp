#include "FolderFlushWarnings.h"

#include "RunTexts.h"

void FolderFlushWarnings::Took(FolderFlush flushed, FileIo& io, int folder, const CString& shown) {
    if (flushed == FolderFlush::Unsupported && m_told.FirstMet(io, folder)) {
        // Named as a run names its pages' folders: as the user finds it, whatever path led there.
        m_tell(run_text::NoFolderFlushWarning(io.RealPath(shown.c_str()).value_or(shown)));
    }
}
