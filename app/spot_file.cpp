#include "spot_file.h"

#include <QFile>
#include <new>
#include <string_view>

#include "text_lines.h"

SpotSet readSpotFile(const QString& file)
{
    SpotSet set;
    QFile f(file);
    if (!openForReading(f, QStringLiteral("spot file")))
        return set;
    std::string_view tokens[4];
    LineReader lines(f);
    std::string_view line;
    try {
        while (lines.next(line)) {
            if (splitTokens(line, tokens, 4) < 4)
                continue;
            SpotRecord s;
            s.x = tokenToDouble(tokens[0]) - 0.5;
            s.y = tokenToDouble(tokens[1]) - 0.5;
            s.z = tokenToDouble(tokens[2]);
            s.intensity = tokenToDouble(tokens[3]);
            set.add(s);
        }
    } catch (const std::bad_alloc&) {
        // The spots read so far stay; the program goes on with them.
        reportSetCut(QStringLiteral("spot file"), file, set.records.size());
    }
    reportLongLines(lines, QStringLiteral("spot file"), file);
    if (lines.failed())
        reportFileProblem(
            QStringLiteral("cannot read spot file \"%1\" to its end: %2").arg(file, f.errorString()));
    // Sorted once here so that every frame change finds its window by binary search.
    set.sort();
    return set;
}
