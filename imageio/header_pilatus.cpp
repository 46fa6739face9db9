// Header reader for CBF files written by PILATUS and EIGER detector systems: the "#" comment
// lines of the mini-header, the header convention line and the MIME lines of the binary part.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "header_buffer.h"
#include "header_readers.h"
#include "header_text.h"
#include "number_text.h"

namespace {

void say(const char* text) { std::printf("%s\n", text); }

bool corrections_wanted() { return std::getenv("ZorbelSpecificCorrections") != nullptr; }

// Words of one header line counted from 1, as the keyword tables count them; missing words
// read as empty.
class Words {
public:
    explicit Words(const char* line) { split_header_line(line, words_); }
    const std::string& operator[](size_t n) const { return n >= 1 && n <= words_.size() ? words_[n - 1] : empty_; }
    // The word before the empty word that always closes the list: the unit of most lines.
    const std::string& last() const { return words_.size() >= 2 ? words_[words_.size() - 2] : empty_; }

private:
    std::vector<std::string> words_;
    std::string empty_;
};

// Values that do not start with a number, or do not fit, leave the field untouched.
bool to_float(const std::string& word, float& value) { return read_number(word.c_str(), value) == NumberRead::ok; }
bool to_int(const std::string& word, int32_t& value) { return read_number(word.c_str(), value) == NumberRead::ok; }

enum class Convention { accepted, unspecified, rejected };

Convention classify_convention(const Words& w)
{
    static const char* const kAccepted[] = {"SLS_1.0",  "SLS/DECTRIS_1.1", "PILATUS_1.2", "PILATUS_1.3",
                                            "PILATUS_1.4", "ADSC_1.2",     "SSRL_2.0",    "EIGER"};
    const std::string& name = w[2];
    for (const char* accepted : kAccepted) {
        if (name == accepted || name == std::string("\"") + accepted + "\"")
            return Convention::accepted;
    }
    // A quoted value with a blank falls apart into two words.
    if (name == "\"XDS" && w[3] == "special\"")
        return Convention::accepted;
    if (name == "?" || name == "\"?\"" || name == "'?'")
        return Convention::unspecified;
    return Convention::rejected;
}

// The value is written in metres, but some beamlines write millimetres (with or without
// saying so); implausible values are reported and, on request, corrected.
void read_distance(float value, const std::string& unit, ImageHeader& h)
{
    h.dist = value * 1000.0f;
    if (unit == "mm") {
        say("\n WARNING: distance given in mm - usual unit is m!");
        h.dist /= 1000.0f;
        if (h.dist < 1.0f) {
            say("\n WARNING: distance (given in mm) is very small (< 1 mm)!");
            if (corrections_wanted()) {
                say("          We're going to assume that the value is actually given in m!");
                say("          Please correct/check beamline-control software!");
                h.dist *= 1000.0f;
            }
        }
    } else if (h.dist > 100000.0f) {
        if (unit == "m")
            say("\n WARNING: distance (given in m) is very large (> 100 m)!");
        else
            say("\n WARNING: distance (assumed m since no explicit unit given) is very large (> 100 m)!");
        if (corrections_wanted()) {
            say("          We're going to assume that the value is actually given in mm!");
            say("          Please correct/check beamline-control software!");
            h.dist /= 1000.0f;
        }
    }
}

void read_wavelength(float value, const std::string& unit, ImageHeader& h)
{
    h.wave = value;
    if (unit != "nm")
        return;
    say("\n WARNING: wavelength given in nm - usual unit is A!");
    h.wave *= 10.0f;
    if (h.wave < 0.5f) {
        say("\n WARNING: wavelength (given in nm) rather short (<0.5 A)!");
        if (corrections_wanted()) {
            h.wave /= 10.0f;
            say("          We're going to assume that the value is actually given in A!");
            say("          Please correct/check beamline-control software!");
        }
    }
}

// The serial number follows "SN" or "S/N", or is a word of its own beginning with the
// prefix of PILATUS ("60-") or PILATUS3/EIGER ("24-") serials; text behind a comma is
// not part of it.
void read_serial_number(const std::string& line, ImageHeader& h)
{
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < line.size()) {
        size_t end = line.find(' ', pos);
        if (end == std::string::npos)
            end = line.size();
        if (end > pos)
            words.push_back(line.substr(pos, end - pos));
        pos = end + 1;
    }
    for (size_t i = 0; i < words.size(); ++i) {
        std::string serial;
        if (words[i] == "SN" || words[i] == "S/N") {
            if (i + 1 == words.size())
                return;
            serial = words[i + 1];
        } else if (words[i].compare(0, 3, "60-") == 0 || words[i].compare(0, 3, "24-") == 0) {
            serial = words[i];
        } else {
            continue;
        }
        serial = serial.substr(0, serial.find(','));
        std::vector<char> text(serial.begin(), serial.end());
        text.push_back('\0');
        const char* trimmed = trim(text.data());
        // "S/N" at the end of the line (only its line end behind it) names no serial number.
        if (*trimmed != '\0')
            h.detn = trimmed;
        return;
    }
}

// Date lines come in three forms: "# 2011/Oct/26 14:12:09.946" (word 2 of 11 characters),
// "# 2011-10-26T14:12:09.946" (13) and "# 2011-Oct-26T14:12:09.946" (14).
void read_date(const char* line, const Words& w, ImageHeader& h)
{
    const std::string& day = w[2];
    const char* format = nullptr;
    const std::string* seconds = nullptr;  // the word with the fraction of the second
    bool three_digit_fraction = false;
    if (day.size() == 11 && day[4] == '/' && day[8] == '/') {
        format = "# %Y/%b/%d %H:%M:%S";
        seconds = &w[5];
        three_digit_fraction = true;
    } else if (day.size() == 13 && day[4] == '-' && day[7] == '-' && day[10] == 'T') {
        format = "# %Y-%m-%dT%H:%M:%S";
        seconds = &w[4];
    } else if (day.size() == 14 && day[4] == '-' && day[8] == '-' && day[11] == 'T') {
        format = "# %Y-%b-%dT%H:%M:%S";
        seconds = &w[4];
    } else {
        return;
    }
    if (!parse_time(h.epoch, line, format))
        return;
    bool has_fraction = three_digit_fraction ? seconds->size() == 6
                                             : seconds->size() > 3 && (*seconds)[2] == '.';
    int32_t msec = 0;
    if (has_fraction && to_int(seconds->substr(3), msec))
        h.msec = msec;
    h.date = format_time(h.epoch, "%d %b %Y %H:%M:%S");
}

bool is_phi_axis(const std::string& axis) { return axis == "phi" || axis == "Phi" || axis == "PHI"; }
bool is_omega_axis(const std::string& axis) { return axis == "omega" || axis == "Omega" || axis == "OMEGA"; }

// What the mini-header tells beyond the record's own fields: the scan and which goniometer
// angles it gives.
struct ScanLines {
    float start = 0.0f;
    float increment = 0.0f;
    std::string axis = "X";
    std::string detector_line;
    float beam_x = 0.0f;
    float beam_y = 0.0f;
    bool phi_read = false, omega_read = false, chi_read = false, kappa_read = false, alpha_read = false;
};

// False (after the messages) for a header convention this reader does not know.
bool convention_accepted(const Words& w)
{
    if (w[1] != "_array_data.header_convention")
        return true;
    const Convention c = classify_convention(w);
    if (c == Convention::unspecified) {
        say("\n Note: unspecified header convention is treated as PILATUS_1.4.");
    } else if (c == Convention::rejected) {
        say("Header is not in SLS_1.0 or SLS/DECTRIS_1.1 or PILATUS_1.2 or PILATUS_1.3 or "
            "PILATUS_1.4 or ADSC_1.2 or SSRL_2.0 or EIGER convention; cannot handle!");
        say("Please send a sample header to " XELPOR_SUPPORT_ADDRESS " for further support.");
        return false;
    }
    return true;
}

// Takes what one line of the mini-header gives into h and scan.
void read_header_line(const char* line, const Words& w, ScanLines& scan, ImageHeader& h)
{
    const std::string& key = w[2];
    float v = 0.0f;
    if (key == "Pixel_size") {
        if (to_float(w[3], v))
            h.pixx = v * 1000.0f;
        if (to_float(w[6], v))
            h.pixy = v * 1000.0f;
    }
    if (w[1] == "X-Binary-Size-Fastest-Dimension")
        to_int(w[2], h.numx);
    if (w[1] == "X-Binary-Size-Second-Dimension")
        to_int(w[2], h.numy);
    if (key == "Start_angle")
        to_float(w[3], scan.start);
    if (key == "Angle_increment")
        to_float(w[3], scan.increment);
    if (key == "Polarization" && !w[3].empty())
        to_float(w[3], h.fpol);
    if (key == "Detector_2theta")
        to_float(w[3], h.twot);
    if (key == "Silicon" && w[3] == "sensor" && w[4] == "thickness" && w.last() == "m" && to_float(w[5], v))
        h.thick = v * 1000.0f;
    if (key == "Detector_distance" && to_float(w[3], v))
        read_distance(v, w.last(), h);
    if (key == "Kappa" && to_float(w[3], v)) {
        h.kaps = h.kape = v;
        scan.kappa_read = true;
    }
    if (key == "Alpha")
        scan.alpha_read = true;
    if (key == "Phi" && to_float(w[3], v)) {
        h.phis = h.phie = v;
        scan.phi_read = true;
    }
    if (key == "Chi" && to_float(w[3], v)) {
        h.chis = h.chie = v;
        scan.chi_read = true;
    }
    if (key == "Omega" && to_float(w[3], v)) {
        h.omes = h.omee = v;
        scan.omega_read = true;
    }
    if (key == "Wavelength" && to_float(w[3], v))
        read_wavelength(v, w.last(), h);
    if (key == "Count_cutoff")
        to_int(w[3], h.ovld);
    if (key == "Beam_xy") {
        to_float(w[3], scan.beam_x);
        to_float(w[4], scan.beam_y);
    }
    if (key == "Exposure_time")
        to_float(w[3], h.etime);
    if (key == "Oscillation_axis")
        scan.axis = w[3];
    if (key == "Detector") {
        scan.detector_line = line;
        read_serial_number(scan.detector_line, h);
    }
    read_date(line, w, h);
}

// Proxima1 (Soleil) writes the scan into Start_angle/Angle_increment and omega into Chi.
void correct_proxima1(ScanLines& scan, ImageHeader& h)
{
    if (scan.detector_line.find("PILATUS 6M, S/N 60-0106, Soleil") == std::string::npos || !corrections_wanted())
        return;
    say("\n WARNING: applying specific corrections to image header for Proxima1");
    if (scan.axis == "PHI") {
        h.phis = scan.start;
        h.phie = scan.start + scan.increment;
        h.omes = h.omee = h.chis;
    } else if (scan.axis == "OMEGA") {
        h.omes = scan.start;
        h.omee = scan.start + scan.increment;
    }
    h.chis = h.chie = NOT_GIVEN;
    scan.omega_read = true;
    scan.chi_read = false;
}

// Which axis the scan turned: the one named by Oscillation_axis when its own angle line
// agrees with Start_angle; otherwise (or for "X", the PILATUS default) omega is assumed.
void settle_scan_axis(const ScanLines& scan, ImageHeader& h)
{
    const bool phi_axis = is_phi_axis(scan.axis);
    const bool omega_axis = is_omega_axis(scan.axis);
    auto omega_scan = [&] {
        h.omes = scan.start;
        h.omee = scan.start + scan.increment;
    };
    if (phi_axis && scan.phi_read && h.phis == scan.start) {
        h.phie = h.phis + scan.increment;
    } else if (omega_axis && scan.omega_read && h.omes == scan.start) {
        h.omee = h.omes + scan.increment;
    } else if (phi_axis && scan.phi_read) {
        say("\n WARNING: Phi-scan with different values for Phi and Start_angle!");
        if (corrections_wanted()) {
            say("          Will set Phi values based on Start_angle and Angle_increment only.");
            h.phis = scan.start;
            h.phie = scan.start + scan.increment;
        }
    } else if (omega_axis && !scan.omega_read) {
        say("\n WARNING: Omega-scan without a specific Omega value!");
        say("          Will set Omega values based on Start_angle and Angle_increment only.");
        omega_scan();
    } else if (scan.axis != "X") {
        say("\n WARNING: Oscillation_axis unclear - assuming Omega-scan!");
        omega_scan();
    } else if (scan.phi_read && h.phis == scan.start) {
        h.phie = h.phis + scan.increment;
    } else if (scan.omega_read && h.omes == scan.start) {
        h.omee = h.omes + scan.increment;
    } else {
        say("\n WARNING: Oscillation_axis given as \"X\" without clear indication if Phi/Omega scan - "
            "assuming Omega-scan!");
        omega_scan();
    }
}

// A kappa goniostat has no chi and an Eulerian one no kappa: the angles the other kind would
// have are made unknown.
void settle_goniostat(const ScanLines& scan, ImageHeader& h)
{
    if (scan.kappa_read && scan.alpha_read) {
        say("\n Note: Kappa and Alpha angles given - assuming Kappa goniostat.");
        if (scan.chi_read) {
            if (!(h.chis == h.chie))
                say("\n WARNING: there are also different Chi angles given - unusual for Kappa goniostat!");
            else if (h.chis < -0.001f || h.chis > 0.001f)
                say("\n WARNING: there is also a non-zero Chi angle given - unusual for Kappa goniostat!");
            else
                say("\n WARNING: there is also a Chi angle given - unusual for Kappa goniostat!");
        }
        h.chis = h.chie = NOT_GIVEN;
    } else if (scan.chi_read) {
        say("\n Note: Chi angle given - assuming Eulerian/Chi goniostat.");
        h.kaps = h.kape = NOT_GIVEN;
    } else if (scan.kappa_read) {
        say("\n Note: Kappa angle given - assuming Kappa goniostat.");
        h.chis = h.chie = NOT_GIVEN;
    }
}

}  // namespace

int32_t is_pilatus(const unsigned char* buffer)
{
    HeaderLines lines(buffer, buffer + HEADER_BUFFER_SIZE);
    const char* line = lines.next();
    if (!line || !line_contains(line, "CBF"))
        return 0;
    if (line_contains(line, "PILATUS detector") || line_contains(line, "XDS") ||
        line_contains(line, "Pixel Array detectors"))
        return 1;
    while ((line = lines.next()) != nullptr) {
        if (line_contains(line, "PILATUS") || line_contains(line, "Eiger") || line_contains(line, "EIGER"))
            return 1;
        if (line_contains(line, "_array_data.data"))
            return 0;
    }
    return 0;
}

int get_header_pilatus(const unsigned char* buffer, ImageHeader& h)
{
    ScanLines scan;
    HeaderLines lines(buffer, buffer + HEADER_BUFFER_SIZE);
    while (const char* line = lines.next()) {
        const Words w(line);
        if (!convention_accepted(w)) {
            std::fflush(stdout);
            return 0;
        }
        read_header_line(line, w, scan, h);
        if (w[1] == "X-Binary-Size-Padding")
            break;
    }
    correct_proxima1(scan, h);
    settle_scan_axis(scan, h);
    settle_goniostat(scan, h);
    h.beax = scan.beam_x;
    h.beay = scan.beam_y;
    h.format = FORMAT_PILATUS;
    std::fflush(stdout);
    return 1;
}
