#pragma once

// A notes.db of the benchmark notes (tools/bench/bench_notes.h) for the list
// and start benchmarks, which open it as the program does.
#include <QString>

#include "tools/bench/bench_notes.h"

namespace kwillo::bench {

// Writes count notes into a new notes.db at db_path (one transaction): the
// bodies of note_body, every fiftieth locked, every five hundredth pinned,
// the newest last.
void write_notes_db(const QString& db_path, int count);

}  // namespace kwillo::bench
