// Synthesises the guitar and bass cabinet IRs of the demo pack from a small physical model, checks
// each one (CabinetIRChecks.h) and writes it as a 48 kHz, 24-bit mono WAV file tagged with its
// name, creator and collection (an ID3v2 chunk and a RIFF INFO list).
//
// The model, all in the frequency domain (analogue prototypes evaluated on the FFT grid, so every
// part is causal and minimum-phase except the acoustic delays):
//
//   H(f) = driver(f) * mic(f) * [ sum over sound paths p of
//              gain_p * directivity_p(f) * wall_p(f) * pickup_p(f) * cone_p(f) * exp(-j 2 pi f R_p / c)
//          + diffuse(f) ]
//
//  - driver: the loudspeaker's low-frequency alignment (its resonance fs and Qts in free air for an
//    open back, raised by the air spring of a closed box, a fourth-order vented alignment for a
//    ported bass cabinet), a mass-region tilt and a fourth-order roll-off where the cone stops
//    moving as one piece; a closed box adds its faint internal standing waves.
//  - cone: the break-up resonances of the paper cone, seen fully on the dust cap; towards the edge
//    of the cone the break-up and the top end fade (the outer cone decouples from the voice coil)
//    and the low mids gain a little.
//  - sound paths: every driver of the cabinet (the miked one and its neighbours, whose path
//    differences comb-filter the low mids), the inverted rear wave of an open back diffracting
//    round the cabinet and bouncing off the wall behind it, and first-order reflections from the
//    floor, ceiling and walls of one small, fairly dead room. Each path spreads as 1/(R + a/2),
//    which gives a piston of radius a its near-field to far-field ratio, and leaves the cone through
//    the cone's directivity (a low-pass whose corner falls with the departure angle).
//  - pickup: the microphone's polar pattern and proximity effect for each arriving path,
//    (1 - b) + b cos(theta) (1 + 1 / (j k R)), b being 0.5 for a cardioid and 1 for a figure of
//    eight; the microphone's own on-axis response (low cut, presence, top) multiplies the whole.
//  - diffuse: an exponentially decaying noise tail (RT60 0.22 s) at the level of a room whose
//    critical distance is 1.2 m, filtered by the cone's falling power response.
//
// Usage: cabinet_ir_generator <output folder>

#include "CabinetIRChecks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{
using Complex = std::complex<double>;

constexpr double pi = 3.14159265358979323846;
constexpr double sampleRate = 48000.0;
constexpr double speedOfSound = 343.0;
constexpr std::size_t fftSize = 65536;
constexpr double outputPeak = 0.8912509381337456; // -1 dBFS

const std::string creator = "Tarnel Digital";
const std::string collection = "Tarnel Digital Demo IR Pack";

// ---- analogue prototype sections, evaluated at s = j 2 pi f ----

double omega(double hz)
{
    return 2.0 * pi * hz;
}

Complex highPass2(Complex s, double hz, double q)
{
    const double w = omega(hz);
    return s * s / (s * s + s * (w / q) + w * w);
}

Complex lowPass2(Complex s, double hz, double q)
{
    const double w = omega(hz);
    return w * w / (s * s + s * (w / q) + w * w);
}

Complex lowPass1(Complex s, double hz)
{
    const double w = omega(hz);
    return w / (s + w);
}

// A bell: gainDb at hz, unity far from it.
Complex bell(Complex s, double hz, double gainDb, double q)
{
    const double w = omega(hz);
    const double a = std::pow(10.0, gainDb / 40.0);
    return (s * s + s * (w * a / q) + w * w) / (s * s + s * (w / (a * q)) + w * w);
}

// First-order shelf: unity at low frequencies, gainDb at high ones, centred on hz.
Complex highShelf(Complex s, double hz, double gainDb)
{
    const double g = std::pow(10.0, gainDb / 20.0);
    const double w = omega(hz);
    const double root = std::sqrt(g);
    return g * (s + w / root) / (s + w * root);
}

Complex butterworthLowPass4(Complex s, double hz)
{
    return lowPass2(s, hz, 0.5411961) * lowPass2(s, hz, 1.3065630);
}

// ---- what a pack entry is made of ----

struct Resonance
{
    double hz;
    double gainDb;
    double q;
};

struct Speaker
{
    const char* name;
    double radius; // effective piston radius, m
    double fs;     // free-air resonance, Hz
    double qts;
    double tiltHz;
    double tiltDb; // the rise of the upper mids over the low mids
    std::vector<Resonance> breakUp;
    double topHz; // where the cone stops following the voice coil
};

enum class Back
{
    closed,
    open,
    ported
};

struct Cabinet
{
    const char* name;
    Back back;
    double width, height, depth;                // outside, m
    double base;                                // height of the cabinet's bottom above the floor, m
    std::vector<std::array<double, 2>> drivers; // centre: x from the middle, y from the bottom
    double stiffness; // closed box: Vas / Vb, which raises fs and Qts by sqrt(1 + it)
    double portHz;    // ported box: tuning
};

struct Microphone
{
    const char* name;
    double gradient; // 0 omni, 0.5 cardioid, 1 figure of eight
    double lowHz, lowQ;
    std::vector<Resonance> presence;
    double topHz, topQ;
    double offAxisShelfDb; // top-end loss of the capsule at 90 degrees off axis
};

struct Placement
{
    const char* name; // "Cap", "CapEdge", "Edge", "Cap OffAxis", "Room", "Centre"
    int driver;       // the driver the microphone is on; -1: in front of the cabinet's middle
    double offset;    // from the driver's centre towards its edge, m
    double distance;  // from the grille, m
    double angleDeg;  // tilt of the microphone's axis
    const char* distanceLabel;
};

struct Entry
{
    const Speaker& speaker;
    const Cabinet& cabinet;
    const Microphone& mic;
    Placement placement;
    double lengthSeconds;

    std::string name() const
    {
        const char* back = cabinet.back == Back::closed ? "Closed"
                           : cabinet.back == Back::open ? "Open"
                                                        : "Ported";
        return std::string(cabinet.name) + " " + speaker.name + " " + back + " - " + mic.name + " " +
               placement.name + " " + placement.distanceLabel;
    }
};

struct Room
{
    double halfWidth = 2.2; // side walls at x = +-halfWidth
    double ceiling = 2.7;   // m above the floor
    double frontWall = 3.6; // wall behind the microphone, m in front of the grille
    double rearGap = 0.35;  // from the cabinet's back to the wall behind it
    double floorReflection = 0.7;
    double wallReflection = 0.5;
    double absorptionHz = 4000.0; // walls and floor eat the top end
    double rt60 = 0.22;
    double criticalDistance = 1.2;
};

// ---- the speakers, cabinets and microphones ----

// Break-up and top-end figures follow the shapes of the makers' published on-axis curves: a
// Vintage-30-style speaker has its strong, narrow upper-mid peaks around 2.5 and 4 kHz with a dip
// between; a Greenback-style speaker is smoother, with a broad 1.5-2.5 kHz hump and an earlier top;
// the heavier G12H-style magnet gives a tighter, brighter curve; the alnico Blue chimes (scooped
// low mids, peaks at 3 and 4.5 kHz, the most extended top); the American ceramic 12" and alnico 10"
// are bright with peaks near 2.5 and 4.5 kHz. Bass drivers roll off far lower (15": about 2.5 kHz).
const Speaker v30{"V30",
                  0.125,
                  75.0,
                  0.60,
                  1100.0,
                  5.0,
                  {{1400.0, -2.0, 2.0}, {2500.0, 5.0, 2.5}, {3400.0, -4.0, 4.0}, {4200.0, 4.0, 3.0}},
                  5100.0};
const Speaker g12m{
    "G12M", 0.125, 75.0, 0.95, 1000.0, 2.0, {{1600.0, 3.0, 1.4}, {2600.0, 3.0, 2.5}, {3600.0, -3.0, 3.0}},
    4400.0};
const Speaker g12h{
    "G12H", 0.125, 75.0, 0.70, 1200.0, 3.0, {{1800.0, -2.0, 2.0}, {2900.0, 4.0, 2.5}, {4700.0, 3.0, 3.0}},
    5600.0};
const Speaker blue{
    "Blue", 0.125, 75.0, 0.90, 1500.0, 3.5, {{800.0, -2.0, 1.5}, {3000.0, 3.0, 2.0}, {4500.0, 3.0, 3.0}},
    5800.0};
const Speaker c12n{
    "C12N", 0.125, 90.0, 0.85, 1500.0, 3.0, {{600.0, -1.5, 1.5}, {2300.0, 3.0, 2.0}, {4300.0, 4.0, 3.0}},
    5700.0};
const Speaker p10r{"P10R", 0.105, 100.0, 0.90, 1500.0, 3.0, {{2800.0, 4.0, 2.0}, {4700.0, 2.5, 3.0}}, 5800.0};
const Speaker bass10{"Bass10", 0.105, 50.0, 0.45, 800.0, 2.0, {{1500.0, 3.0, 1.5}, {2600.0, 2.0, 2.5}},
                     4000.0};
const Speaker bass15{"Bass15", 0.165, 38.0, 0.40, 500.0, 1.0, {{900.0, 2.0, 1.5}, {1700.0, 2.0, 2.5}},
                     2500.0};

const Cabinet cab412{
    "412", Back::closed, 0.76, 0.76, 0.36, 0.02, {{-0.17, 0.22}, {0.17, 0.22}, {-0.17, 0.56}, {0.17, 0.56}},
    1.0,   0.0};
const Cabinet cab212Closed{"212", Back::closed, 0.74, 0.50, 0.28, 0.02, {{-0.18, 0.26}, {0.18, 0.26}},
                           1.2,   0.0};
const Cabinet cab212Open{"212", Back::open, 0.70, 0.60, 0.26, 0.02, {{-0.17, 0.30}, {0.17, 0.30}}, 0.0, 0.0};
const Cabinet cab112Open{"112", Back::open, 0.50, 0.43, 0.24, 0.40, {{0.0, 0.22}}, 0.0, 0.0};
const Cabinet cab410Open{
    "410", Back::open, 0.58, 0.60, 0.26, 0.02, {{-0.13, 0.17}, {0.13, 0.17}, {-0.13, 0.43}, {0.13, 0.43}},
    0.0,   0.0};
const Cabinet cab810{"810",
                     Back::closed,
                     0.60,
                     1.25,
                     0.40,
                     0.08,
                     {{-0.14, 0.20},
                      {0.14, 0.20},
                      {-0.14, 0.48},
                      {0.14, 0.48},
                      {-0.14, 0.76},
                      {0.14, 0.76},
                      {-0.14, 1.04},
                      {0.14, 1.04}},
                     1.5,
                     0.0};
const Cabinet cab410Bass{
    "410", Back::closed, 0.60, 0.60, 0.40, 0.02, {{-0.14, 0.17}, {0.14, 0.17}, {-0.14, 0.44}, {0.14, 0.44}},
    1.2,   0.0};
const Cabinet cab115{"115", Back::ported, 0.60, 0.70, 0.45, 0.02, {{0.0, 0.40}}, 0.0, 55.0};

// On-axis far-field curves after the makers' charts: the 57-style dynamic cuts below ~150 Hz and has
// its presence peak near 6 kHz; the 421-style dynamic is fuller with a broad 4-5 kHz lift; the
// 121-style ribbon is flat with a soft top above ~9 kHz; the 87-style condenser is flat with a gentle
// lift near 9 kHz.
const Microphone dyn57{
    "Dyn57", 0.5, 120.0, 0.65, {{5800.0, 5.0, 1.6}, {7600.0, -2.5, 4.0}, {9500.0, 2.0, 3.0}},
    13000.0, 0.7, -12.0};
const Microphone dyn421{"Dyn421", 0.5, 90.0, 0.6, {{4500.0, 3.5, 1.0}}, 14000.0, 0.7, -10.0};
const Microphone rib121{"Rib121", 1.0, 55.0, 0.6, {{1600.0, 1.0, 1.0}}, 9000.0, 0.65, -1.0};
const Microphone cond87{"Cond87", 0.5, 40.0, 0.7, {{9000.0, 2.5, 1.2}}, 18000.0, 0.7, -4.0};

constexpr double inch = 0.0254;

std::vector<Entry> packEntries()
{
    const auto cap = [](int driver, double distance, const char* label)
    {
        return Placement{"Cap", driver, 0.0, distance, 0.0, label};
    };
    const auto capEdge = [](int driver, double distance, const char* label)
    {
        return Placement{"CapEdge", driver, 0.045, distance, 0.0, label};
    };
    const auto edge = [](int driver, double distance, const char* label)
    {
        return Placement{"Edge", driver, 0.095, distance, 0.0, label};
    };
    // In front of the middle of the cabinet: "Room" from two feet out, "Centre" closer in.
    const auto front = [](double distance, const char* label)
    {
        return Placement{distance >= 0.5 ? "Room" : "Centre", -1, 0.0, distance, 0.0, label};
    };

    return {
        {v30, cab412, dyn57, cap(3, 1 * inch, "1in"), 0.25},
        {v30, cab412, dyn57, capEdge(3, 1 * inch, "1in"), 0.25},
        {v30, cab412, dyn57, edge(3, 1 * inch, "1in"), 0.25},
        {v30, cab412, dyn57, {"Cap OffAxis", 3, 0.0, 1 * inch, 45.0, "1in"}, 0.25},
        {v30, cab412, rib121, cap(3, 4 * inch, "4in"), 0.25},
        {v30, cab412, cond87, front(36 * inch, "3ft"), 0.4},
        {g12m, cab412, dyn57, cap(3, 1 * inch, "1in"), 0.25},
        {g12m, cab412, dyn57, edge(3, 1 * inch, "1in"), 0.25},
        {g12m, cab412, rib121, capEdge(3, 6 * inch, "6in"), 0.25},
        {g12h, cab212Closed, dyn421, cap(1, 2 * inch, "2in"), 0.25},
        {g12h, cab212Closed, dyn57, capEdge(1, 1 * inch, "1in"), 0.25},
        {blue, cab212Open, dyn57, cap(1, 1 * inch, "1in"), 0.25},
        {blue, cab212Open, rib121, cap(1, 12 * inch, "12in"), 0.25},
        {c12n, cab112Open, dyn57, capEdge(0, 1 * inch, "1in"), 0.25},
        {c12n, cab112Open, cond87, front(24 * inch, "2ft"), 0.4},
        {p10r, cab410Open, dyn57, cap(3, 1 * inch, "1in"), 0.25},
        {bass10, cab810, dyn421, cap(5, 2 * inch, "2in"), 0.3},
        {bass10, cab810, cond87, front(12 * inch, "12in"), 0.4},
        {bass10, cab410Bass, dyn421, capEdge(3, 2 * inch, "2in"), 0.3},
        {bass15, cab115, dyn421, cap(0, 2 * inch, "2in"), 0.3},
        {bass15, cab115, cond87, front(36 * inch, "3ft"), 0.4},
    };
}

// ---- geometry: the sound paths from the cabinet to the microphone ----

struct Vec
{
    double x = 0.0, y = 0.0, z = 0.0;
};

Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double length(Vec v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
double dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

struct Path
{
    double gain;             // sign and reflection loss, before spreading
    double length;           // m
    double departureSin;     // sine of the angle between the cone's axis and the ray
    double cosArrival;       // cosine of the angle between the microphone's axis and the ray
    bool wall = false;       // reflected: the walls' top-end loss applies
    bool diffracted = false; // rear wave bent round the cabinet
    bool miked = false;      // the direct path from the miked driver: the cone position applies
};

struct Geometry
{
    std::vector<Path> paths;
    double directSeconds = 0.0; // arrival of the first sound
};

Geometry tracePaths(const Entry& entry, const Room& room)
{
    const auto& cab = entry.cabinet;
    const auto& place = entry.placement;
    const double angle = place.angleDeg * pi / 180.0;
    const Vec axis{-std::sin(angle), 0.0, -std::cos(angle)};

    Vec mic;
    if (place.driver >= 0)
    {
        const auto& d = cab.drivers[static_cast<std::size_t>(place.driver)];
        mic = {d[0] + place.offset, cab.base + d[1], place.distance};
    }
    else
    {
        mic = {0.0, cab.base + 0.5 * cab.height, place.distance};
    }

    Geometry geometry;
    geometry.directSeconds = 1.0e9;

    auto add = [&](Vec image, double gain, bool wall, bool diffracted, double extraLength)
    {
        const auto toMic = mic - image;
        const double distance = length(toMic) + extraLength;
        Path p;
        p.gain = gain;
        p.length = distance;
        p.departureSin =
            diffracted ? 0.0
                       : std::sqrt(std::max(0.0, 1.0 - toMic.z * toMic.z / (length(toMic) * length(toMic))));
        p.cosArrival = -dot(axis, toMic) / length(toMic);
        p.wall = wall;
        p.diffracted = diffracted;
        geometry.paths.push_back(p);
        geometry.directSeconds = std::min(geometry.directSeconds, distance / speedOfSound);
    };

    const double backWall = -(cab.depth + room.rearGap);

    for (std::size_t i = 0; i < cab.drivers.size(); ++i)
    {
        const Vec front{cab.drivers[i][0], cab.base + cab.drivers[i][1], 0.0};

        if (static_cast<int>(i) == place.driver)
        {
            Path p;
            p.gain = 1.0;
            p.length = place.distance;
            p.departureSin = 0.0;
            p.cosArrival = std::cos(angle);
            p.miked = true;
            geometry.paths.push_back(p);
            geometry.directSeconds = std::min(geometry.directSeconds, p.length / speedOfSound);
        }
        else
        {
            add(front, 1.0, false, false, 0.0);
        }

        add({front.x, -front.y, front.z}, room.floorReflection, true, false, 0.0);
        add({front.x, 2.0 * room.ceiling - front.y, front.z}, room.wallReflection, true, false, 0.0);
        add({-2.0 * room.halfWidth - front.x, front.y, front.z}, room.wallReflection, true, false, 0.0);
        add({2.0 * room.halfWidth - front.x, front.y, front.z}, room.wallReflection, true, false, 0.0);
        add({front.x, front.y, 2.0 * room.frontWall - front.z}, room.wallReflection, true, false, 0.0);

        if (cab.back == Back::open)
        {
            // The rear wave leaves the open back inverted and reaches the front round the nearest
            // side or top edge of the cabinet, or off the wall behind it.
            const double x = cab.drivers[i][0];
            const double y = cab.drivers[i][1];
            const double toSide = 0.5 * cab.width - std::abs(x);
            const double toTop = cab.height - y;
            Vec edgePoint = front;
            if (toSide < toTop)
                edgePoint.x = x >= 0.0 ? 0.5 * cab.width : -0.5 * cab.width;
            else
                edgePoint.y = cab.base + cab.height;
            const double around = cab.depth + std::min(toSide, toTop);
            add(edgePoint, -0.7, false, true, around);

            const Vec rear{front.x, front.y, -cab.depth};
            add({rear.x, rear.y, 2.0 * backWall - rear.z}, -0.7 * room.wallReflection, true, true, 0.0);
        }
    }

    return geometry;
}

// ---- the response ----

Complex driverResponse(Complex s, const Entry& entry)
{
    const auto& spk = entry.speaker;
    const auto& cab = entry.cabinet;
    Complex h = 1.0;

    switch (cab.back)
    {
        case Back::open:
            h *= highPass2(s, spk.fs, spk.qts);
            break;
        case Back::closed:
        {
            const double raise = std::sqrt(1.0 + cab.stiffness);
            h *= highPass2(s, spk.fs * raise, spk.qts * raise);
            // Standing waves between the inner walls, heard faintly through the cone.
            for (const double span : {cab.width - 0.04, cab.height - 0.04, cab.depth - 0.04})
                h *= bell(s, speedOfSound / (2.0 * span), 1.2, 6.0);
            break;
        }
        case Back::ported:
            h *= highPass2(s, cab.portHz, 0.54) * highPass2(s, cab.portHz, 1.31);
            break;
    }

    h *= highShelf(s, spk.tiltHz, spk.tiltDb);
    h *= butterworthLowPass4(s, spk.topHz);
    return h;
}

// The cone as heard from a point `fraction` of its radius out from the dust cap (0 on the cap).
Complex coneResponse(Complex s, const Speaker& spk, double fraction)
{
    Complex h = 1.0;
    const double breakUpScale = 1.0 - 0.5 * fraction;
    for (const auto& r : spk.breakUp)
        h *= bell(s, r.hz, r.gainDb * breakUpScale, r.q);

    h *= bell(s, 4500.0, 2.5 * (1.0 - fraction) * (1.0 - fraction), 1.5); // the dust cap's own top
    h *= highShelf(s, 2000.0, -13.0 * fraction);                          // outer cone decouples
    h *= bell(s, 350.0, 1.5 * fraction, 0.9);                             // more body at the edge
    return h;
}

Complex micResponse(Complex s, const Microphone& mic, double angleDeg)
{
    Complex h = highPass2(s, mic.lowHz, mic.lowQ);
    for (const auto& r : mic.presence)
        h *= bell(s, r.hz, r.gainDb, r.q);
    h *= lowPass2(s, mic.topHz, mic.topQ);
    const double off = std::sin(angleDeg * pi / 180.0);
    if (off > 0.0)
        h *= highShelf(s, 3500.0, mic.offAxisShelfDb * off * off);
    return h;
}

// Deterministic Gaussian noise (the same pack on every machine).
class Noise
{
public:
    explicit Noise(std::uint64_t seed)
        : state(seed)
    {
    }

    double next()
    {
        const double u1 = (static_cast<double>(bits() >> 11) + 0.5) / 9007199254740992.0;
        const double u2 = (static_cast<double>(bits() >> 11) + 0.5) / 9007199254740992.0;
        return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * pi * u2);
    }

private:
    std::uint64_t bits()
    {
        // splitmix64
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }

    std::uint64_t state;
};

std::vector<double> synthesise(const Entry& entry, std::uint64_t seed)
{
    const Room room;
    const auto geometry = tracePaths(entry, room);
    const auto& spk = entry.speaker;
    const auto& mic = entry.mic;
    const double halfRadius = 0.5 * spk.radius;
    const double beta = mic.gradient;
    const double fraction = std::clamp(entry.placement.offset / spk.radius, 0.0, 1.0);

    // The diffuse tail, in the time domain: it starts once the first reflections are under way.
    std::vector<Complex> diffuse(fftSize, 0.0);
    {
        Noise noise(seed);
        const double start = geometry.directSeconds + 0.006;
        double energy = 0.0;
        for (std::size_t n = 0; n < fftSize; ++n)
        {
            const double t = static_cast<double>(n) / sampleRate - start;
            if (t < 0.0)
            {
                noise.next();
                continue;
            }
            const double envelope = (1.0 - std::exp(-t / 0.004)) * std::exp(-6.907755 * t / room.rt60);
            diffuse[n] = noise.next() * envelope;
            energy += std::norm(diffuse[n]);
        }
        // The room's level: at the critical distance the tail carries as much energy as the direct
        // sound of all drivers; the microphone takes its random-incidence share of it.
        const double drivers = static_cast<double>(entry.cabinet.drivers.size());
        const double target = drivers / std::pow(room.criticalDistance + halfRadius, 2.0) *
                              ((1.0 - beta) * (1.0 - beta) + beta * beta / 3.0);
        const double scale = std::sqrt(target / energy);
        for (auto& v : diffuse)
            v *= scale;
        CabinetIRChecks::fft(diffuse, false);
    }

    std::vector<Complex> spectrum(fftSize, 0.0);
    for (std::size_t k = 1; k <= fftSize / 2; ++k)
    {
        const double f = static_cast<double>(k) * sampleRate / static_cast<double>(fftSize);
        const Complex s(0.0, omega(f));
        const double waveNumber = omega(f) / speedOfSound;
        const Complex coneMiked = coneResponse(s, spk, fraction);
        const Complex coneOther = coneResponse(s, spk, 0.0);

        Complex paths = 0.0;
        for (const auto& p : geometry.paths)
        {
            const double spread = p.length + halfRadius;
            Complex term = p.gain / spread;
            if (p.departureSin > 1.0e-6)
                term *= lowPass2(
                    s, std::min(20000.0, 1.6 * speedOfSound / (2.0 * pi * spk.radius * p.departureSin)), 0.6);
            if (p.wall)
                term *= lowPass1(s, room.absorptionHz);
            if (p.diffracted)
                term *= lowPass1(s, 500.0);
            // Near a piston the wavefronts curve as if from a point sqrt(R^2 + a^2) away.
            const double curvature = std::sqrt(p.length * p.length + spk.radius * spk.radius);
            term *= (1.0 - beta) + beta * p.cosArrival * (1.0 + 1.0 / Complex(0.0, waveNumber * curvature));
            term *= p.miked ? coneMiked : coneOther;
            term *= std::exp(Complex(0.0, -waveNumber * p.length));
            paths += term;
        }

        // The diffuse field is fed by the cone's power response, which falls above ka ~ 1.
        paths += diffuse[k] * lowPass1(s, speedOfSound / (2.0 * pi * spk.radius)) * coneOther;

        spectrum[k] = driverResponse(s, entry) * micResponse(s, mic, entry.placement.angleDeg) * paths;
    }
    spectrum[fftSize / 2] = spectrum[fftSize / 2].real();
    for (std::size_t k = 1; k < fftSize / 2; ++k)
        spectrum[fftSize - k] = std::conj(spectrum[k]);
    CabinetIRChecks::fft(spectrum, true);

    const auto length = static_cast<std::size_t>(std::lround(entry.lengthSeconds * sampleRate));
    std::vector<double> ir(length);
    for (std::size_t n = 0; n < length; ++n)
        ir[n] = spectrum[n].real();

    // Fade out over the last fifth.
    const auto fade = length / 5;
    for (std::size_t i = 0; i < fade; ++i)
        ir[length - fade + i] *=
            0.5 * (1.0 + std::cos(pi * static_cast<double>(i + 1) / static_cast<double>(fade)));

    // Truncation leaves a trace of DC: take it out with a smooth 20 ms bump at the onset.
    {
        const auto onset = static_cast<std::size_t>(geometry.directSeconds * sampleRate);
        const auto span = static_cast<std::size_t>(0.02 * sampleRate);
        std::vector<double> bump(span);
        double bumpSum = 0.0;
        for (std::size_t i = 0; i < span; ++i)
        {
            bump[i] = 0.5 * (1.0 - std::cos(2.0 * pi * static_cast<double>(i) / static_cast<double>(span)));
            bumpSum += bump[i];
        }
        double sum = 0.0;
        for (const auto v : ir)
            sum += v;
        for (std::size_t i = 0; i < span && onset + i < length; ++i)
            ir[onset + i] -= sum / bumpSum * bump[i];
    }

    double peak = 0.0;
    for (const auto v : ir)
        peak = std::max(peak, std::abs(v));
    for (auto& v : ir)
        v *= outputPeak / peak;

    return ir;
}

// ---- 24-bit WAV with an ID3 chunk and a RIFF INFO list carrying the same three texts ----

std::vector<std::int32_t> quantise(const std::vector<double>& ir)
{
    std::vector<std::int32_t> samples;
    samples.reserve(ir.size());
    for (const auto v : ir)
        samples.push_back(
            static_cast<std::int32_t>(std::clamp(std::lround(v * 8388608.0), -8388608l, 8388607l)));
    return samples;
}

std::vector<double> dequantise(const std::vector<std::int32_t>& samples)
{
    std::vector<double> out;
    out.reserve(samples.size());
    for (const auto s : samples)
        out.push_back(static_cast<double>(s) / 8388608.0);
    return out;
}

void put32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

std::string infoField(const char* id, const std::string& text)
{
    std::string field(id, 4);
    const auto size = static_cast<std::uint32_t>(text.size() + 1);
    put32(field, size);
    field += text;
    field.push_back('\0');
    if (size % 2 != 0)
        field.push_back('\0');
    return field;
}

// An ID3v2.3 tag with title, artist and album text frames (ISO-8859-1; the texts are ASCII). It is
// what TagLib 1.x returns as the tag of a WAV file, and so what the library lists.
std::string id3Tag(const std::string& title)
{
    std::string frames;
    auto frame = [&frames](const char* id, const std::string& text)
    {
        frames.append(id, 4);
        const auto size = static_cast<std::uint32_t>(text.size() + 1);
        for (int shift = 24; shift >= 0; shift -= 8)
            frames.push_back(static_cast<char>((size >> shift) & 0xff));
        frames.append(2, '\0'); // flags
        frames.push_back('\0'); // ISO-8859-1
        frames += text;
    };
    frame("TIT2", title);
    frame("TPE1", creator);
    frame("TALB", collection);

    std::string tag = "ID3";
    tag.push_back('\3');
    tag.push_back('\0');
    tag.push_back('\0');
    const auto size = static_cast<std::uint32_t>(frames.size());
    for (int shift = 21; shift >= 0; shift -= 7)
        tag.push_back(static_cast<char>((size >> shift) & 0x7f)); // sync-safe
    return tag + frames;
}

std::string wavFile(const std::vector<std::int32_t>& samples, const std::string& title)
{
    std::string fmt = "fmt ";
    put32(fmt, 16);
    put16(fmt, 1); // PCM
    put16(fmt, 1); // mono
    put32(fmt, static_cast<std::uint32_t>(sampleRate));
    put32(fmt, static_cast<std::uint32_t>(sampleRate) * 3);
    put16(fmt, 3);
    put16(fmt, 24);

    std::string data = "data";
    put32(data, static_cast<std::uint32_t>(samples.size() * 3));
    for (const auto s : samples)
        for (int i = 0; i < 3; ++i)
            data.push_back(static_cast<char>((static_cast<std::uint32_t>(s) >> (8 * i)) & 0xff));
    if (data.size() % 2 != 0)
        data.push_back('\0');

    const std::string info =
        "INFO" + infoField("INAM", title) + infoField("IART", creator) + infoField("IPRD", collection);
    std::string id3 = "id3 ";
    const auto tag = id3Tag(title);
    put32(id3, static_cast<std::uint32_t>(tag.size()));
    id3 += tag;
    if (id3.size() % 2 != 0)
        id3.push_back('\0');

    std::string list = "LIST";
    put32(list, static_cast<std::uint32_t>(info.size()));
    list += info;

    std::string file = "RIFF";
    put32(file, static_cast<std::uint32_t>(4 + fmt.size() + data.size() + id3.size() + list.size()));
    file += "WAVE" + fmt + data + id3 + list;
    return file;
}

// ---- the shape of each IR, for the note and for comparison with published curves ----

void printShape(const std::string& name, const std::vector<double>& ir)
{
    const CabinetIRChecks::SmoothedSpectrum spectrum(ir, sampleRate);
    const double reference = spectrum.levelDb(1000.0);
    std::printf("  %-44s", name.c_str());
    for (const double f : {80.0, 120.0, 250.0, 500.0, 2000.0, 2500.0, 4000.0, 6000.0, 8000.0, 12000.0})
        std::printf(" %6.1f", spectrum.levelDb(f) - reference);
    std::printf("\n");
}

// Published-shape landmarks: what the makers' speaker and microphone charts, and the many measured
// cabinet responses guitarists compare, agree on, written as ranges the pack must fall in. Levels
// are third-octave smoothed and taken relative to 1 kHz.
bool checkLandmarks(const std::vector<std::pair<std::string, std::vector<double>>>& irs)
{
    std::map<std::string, CabinetIRChecks::SmoothedSpectrum> spectra;
    for (const auto& [name, ir] : irs)
        spectra.emplace(name, CabinetIRChecks::SmoothedSpectrum(ir, sampleRate));

    auto rel = [&spectra](const std::string& name, double hz)
    {
        const auto& s = spectra.at(name);
        return s.levelDb(hz) - s.levelDb(1000.0);
    };
    auto presence = [&rel](const std::string& name) { // strongest upper mid over the low mids
        double best = -1.0e9;
        for (double f = 2000.0; f <= 5000.0; f *= std::pow(2.0, 1.0 / 24.0))
            best = std::max(best, rel(name, f));
        return best - rel(name, 500.0);
    };

    bool ok = true;
    auto expect = [&ok](const std::string& what, double value, double low, double high)
    {
        const bool inside = value >= low && value <= high;
        ok = ok && inside;
        std::printf("%s %-78s %6.1f dB  (%g to %g)\n", inside ? "ok  " : "FAIL", what.c_str(), value, low,
                    high);
    };

    const std::string v30Cap = "412 V30 Closed - Dyn57 Cap 1in";
    const std::string v30Edge = "412 V30 Closed - Dyn57 Edge 1in";
    const std::string g12mCap = "412 G12M Closed - Dyn57 Cap 1in";
    const std::string g12mEdge = "412 G12M Closed - Dyn57 Edge 1in";

    for (const auto& [name, ir] : irs)
    {
        if (name.find("Bass") != std::string::npos)
            continue;
        // Guitar speakers barely reach past 6 kHz: the charts are 10-20 dB down by 8-10 kHz.
        expect(name + ": 12 kHz", rel(name, 12000.0), -60.0, -20.0);
        // A 57-style dynamic on the cap: the familiar 2-5 kHz presence.
        if (name.find("Dyn57 Cap ") != std::string::npos)
            expect(name + ": presence over 500 Hz", presence(name), 4.0, 14.0);
    }

    // Cap against edge: the edge is clearly darker at 3-5 kHz, the low mids barely change.
    expect("V30 cap - edge at 4 kHz", rel(v30Cap, 4000.0) - rel(v30Edge, 4000.0), 6.0, 15.0);
    expect("G12M cap - edge at 4 kHz", rel(g12mCap, 4000.0) - rel(g12mEdge, 4000.0), 6.0, 15.0);
    expect("V30 cap - edge at 250 Hz", rel(v30Cap, 250.0) - rel(v30Edge, 250.0), -4.0, 1.0);
    // 45 degrees off axis takes the fizz off, not the mids.
    expect("V30 cap on - off axis at 6 kHz",
           rel(v30Cap, 6000.0) - rel("412 V30 Closed - Dyn57 Cap OffAxis 1in", 6000.0), 2.0, 8.0);
    // Vintage-30 style against Greenback style: the V30's upper-mid peak, the Greenback's earlier top.
    expect("V30 - G12M at 4 kHz (57 on cap)", rel(v30Cap, 4000.0) - rel(g12mCap, 4000.0), 4.0, 14.0);
    // A figure-of-eight ribbon a few inches off the grille: more low end than a 57 on the cap.
    expect("V30 ribbon - 57 at 120 Hz", rel("412 V30 Closed - Rib121 Cap 4in", 120.0) - rel(v30Cap, 120.0),
           2.0, 10.0);
    // From a few feet away an open back loses low end that a closed 4x12 keeps.
    expect("closed 412 - open 112 at 80 Hz (room)",
           rel("412 V30 Closed - Cond87 Room 3ft", 80.0) - rel("112 C12N Open - Cond87 Room 2ft", 80.0), 2.0,
           12.0);
    // Bass cabinets: full lows, a top that is gone by 4 kHz on a 15".
    expect("810 at 80 Hz (421 on cap)", rel("810 Bass10 Closed - Dyn421 Cap 2in", 80.0), -4.0, 8.0);
    expect("810 at 6 kHz (421 on cap)", rel("810 Bass10 Closed - Dyn421 Cap 2in", 6000.0), -30.0, -6.0);
    expect("115 at 4 kHz (421 on cap)", rel("115 Bass15 Ported - Dyn421 Cap 2in", 4000.0), -30.0, -8.0);
    expect("115 at 60 Hz (421 on cap)", rel("115 Bass15 Ported - Dyn421 Cap 2in", 60.0), -8.0, 3.0);

    return ok;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }

    const std::filesystem::path folder(argv[1]);
    const auto entries = packEntries();

    struct Made
    {
        std::string name;
        std::vector<std::int32_t> samples;
    };
    std::vector<Made> made;
    bool allPassed = true;
    std::uint64_t seed = 0x7a726e656c;

    for (const auto& entry : entries)
    {
        const auto name = entry.name();
        const auto samples = quantise(synthesise(entry, seed++));
        const auto report = CabinetIRChecks::check(dequantise(samples), sampleRate);
        std::printf("%s %s: %s\n", report.passed() ? "ok  " : "FAIL", name.c_str(), report.summary().c_str());
        for (const auto& failure : report.failures)
            std::printf("       %s\n", failure.c_str());
        allPassed = allPassed && report.passed();
        made.push_back({name, samples});
    }

    std::printf("\nSmoothed level relative to 1 kHz, dB:\n  %-44s", "");
    for (const char* f : {"80", "120", "250", "500", "2k", "2.5k", "4k", "6k", "8k", "12k"})
        std::printf(" %6s", f);
    std::printf("\n");
    for (const auto& m : made)
        printShape(m.name, dequantise(m.samples));

    std::printf("\nPublished-shape landmarks:\n");
    std::vector<std::pair<std::string, std::vector<double>>> decoded;
    for (const auto& m : made)
        decoded.emplace_back(m.name, dequantise(m.samples));
    allPassed = checkLandmarks(decoded) && allPassed;

    if (!allPassed)
    {
        std::fprintf(stderr, "Some IRs failed their checks; nothing written.\n");
        return 1;
    }

    std::filesystem::create_directories(folder);
    for (const auto& m : made)
    {
        const auto path = folder / (m.name + ".wav");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        const auto bytes = wavFile(m.samples, m.name);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
        {
            std::fprintf(stderr, "Could not write %s\n", path.string().c_str());
            return 1;
        }
    }
    std::printf("\nWrote %zu IRs to %s\n", made.size(), folder.string().c_str());
    return 0;
}
