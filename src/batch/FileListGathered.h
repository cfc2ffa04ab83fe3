#pragma once

#include "FileIdentity.h"
#include "FileListBuilder.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>
#include <vector>

// The files taken, as the walk tells them folder by folder, each folder's sorted by path by its
// helper: merged into one sorted run while the walk waits for the helpers, so that little is left
// to merge when it ends; and the files met under more than one path.
class FileListBuilder::Gathered {
  public:
    void Add(std::vector<Candidate> run) {
        if (run.empty()) {
            return;
        }
        for (const Candidate& file : run) {
            if (!m_seen.insert(file.identity).second) {
                m_repeated.insert(file.identity);
            }
        }
        m_runs.push_back(std::move(run));
        // Each run is kept more than twice as long as the one after it, so that there are few, and
        // each file is merged few times.
        while (m_runs.size() >= 2 && m_runs[m_runs.size() - 2].size() <= 2 * m_runs.back().size()) {
            MergeLastTwo();
        }
    }

    // Every file, sorted by path.
    std::vector<Candidate> Take() {
        while (m_runs.size() >= 2) {
            MergeLastTwo();
        }
        return m_runs.empty() ? std::vector<Candidate>() : std::move(m_runs.front());
    }

    // Whether a file was met under more than one path (or one path twice).
    bool Repeated(const FileIdentity& file) const { return m_repeated.contains(file); }

  private:
    void MergeLastTwo() {
        std::vector<Candidate> later = std::move(m_runs.back());
        m_runs.pop_back();
        std::vector<Candidate>& earlier = m_runs.back();
        std::vector<Candidate> merged;
        merged.reserve(earlier.size() + later.size());
        std::merge(std::make_move_iterator(earlier.begin()), std::make_move_iterator(earlier.end()),
                   std::make_move_iterator(later.begin()), std::make_move_iterator(later.end()),
                   std::back_inserter(merged), ByPath);
        earlier = std::move(merged);
    }

    std::vector<std::vector<Candidate>> m_runs;
    std::unordered_set<FileIdentity, FileIdentityHash> m_seen;
    std::unordered_set<FileIdentity, FileIdentityHash> m_repeated;
};
