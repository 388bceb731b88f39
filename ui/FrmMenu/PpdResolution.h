#pragma once
// What a print queue's printer description says of its resolution, beyond
// the Resolution option the print dialog toolkit reads.
#include <QString>

namespace PpdResolution {

// The queue's `*DefaultResolution`, the coarser of its two figures when they
// differ; 0 when the queue has no description or it states none.
int defaultResolution(const QString &queue);

// "300dpi" or "300x600dpi" as dots per inch (the coarser); 0 for anything else.
int parse(const QString &value);

} // namespace PpdResolution
