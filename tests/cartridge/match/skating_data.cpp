// The players' physics: the skaters' drag, turn rates and thrust scales by action state, the
// speed burst, the thrust's rating and catch-up weights, the body checks' bearing windows and
// thresholds, the hit reactions' quadrants, the board probes, the body sanity limits and the
// time estimate, the fights' turn and meter constants, the player markers' heights and the
// off-screen step. The layouts are the game's; the values are our own, in feet and seconds: a
// skater of mass 4 skates at up to about 30 units a second and bursts to 36, turns at up to 6
// radians a second, and a hard check at 18 units a second closing speed knocks the puck loose.
#include <numbers>

#include "cartridge/constants.hpp"
#include "cartridge/match_data.hpp"

namespace brelk::cartridge {

namespace {

constexpr double pi = std::numbers::pi;

} // namespace

void add_skating_data(Cartridge& cartridge) {
    const Constant motion[] = {
        {0x800AFE50, Constant::F64, 0.01, "drag: speed below which no drag acts"},
        {0x800AFE58, Constant::F64, 1.0, "skater: height from which it counts as in the air"},
        {0x800AFE60, Constant::F32, 0.3, "skater: ground drag factor"},
        {0x800AFE68, Constant::F64, 6.0, "skater: limited turn rate to the right"},
        {0x800AFE70, Constant::F64, -6.0, "skater: limited turn rate to the left"},
        {0x800AFE78, Constant::F64, 0.1, "skater: velocity snapped to 0 below this"},
        {0x800AFEA4, Constant::F32, 0.9, "speed burst: scale for a computer skater"},
        {0x800AFEA8, Constant::F32, 1.0, "speed burst: scale for a human skater"},
        {0x800B00A8, Constant::F64, 0.07, "gliding turn: thrust per unit of speed"},
        {0x800B00B0, Constant::F32, 1.0, "striding: thrust scale"},
        {0x800B00B4, Constant::F32, 0.9, "crossover: thrust scale"},
        {0x800B00B8, Constant::F32, 0.6, "stopping: drag of a computer skater"},
        {0x800B00BC, Constant::F32, 0.7, "stopping: drag of a human skater"},
        {0x800B00C0, Constant::F32, 0.35, "shooting on the move: drag"},
        {0x800B00C8, Constant::F64, 0.15, "turning in place: time constant"},
        {0x800B00D0, Constant::F32, 0.35, "standing: drag of a computer skater"},
        {0x800B00D4, Constant::F32, 0.4, "standing: drag of a human skater"},
        {0x800B00D8, Constant::F32, 60.0, "lunge: thrust"},
        {0x800B00DC, Constant::F32, 40.0, "dive: thrust"},
        {0x800B00E0, Constant::F32, 0.25, "held wrist shot with a one-timer armed: drag"},
        {0x800B00E4, Constant::F32, 0.3, "held wrist shot: drag"},
        {0x800B00E8, Constant::F32, 0.25, "celebration: drag"},
    };
    place_constants(cartridge, motion);

    const Constant thrust[] = {
        {0x800AFE80, Constant::F64, 0.004, "thrust: weight of a skating rating point"},
        {0x800AFE88, Constant::F32, 0.3, "thrust: weight of fatigue"},
        {0x800AFE8C, Constant::F32, 1.0, "thrust: top band's scale"},
        {0x800AFE90, Constant::F32, 1.0, "thrust: lower row's scale"},
        {0x800AFE94, Constant::F32, 1.0, "thrust: upper row's scale"},
        {0x800AFE98, Constant::F32, 0.1, "catch-up: weight of the score"},
        {0x800AFE9C, Constant::F32, 0.1, "catch-up: weight of the level"},
        {0x800AFEA0, Constant::F32, 0.95, "catch-up: factor of the puck carrier"},
    };
    place_constants(cartridge, thrust);

    // Hit reactions by the bearing of the hitter from the victim's heading: in front, to the
    // left (positive), to the right, else behind.
    const Constant contacts[] = {
        {0x800AFD68, Constant::F64, -pi / 4, "check reaction: front, from"},
        {0x800AFD70, Constant::F64, pi / 4, "check reaction: front, to"},
        {0x800AFD78, Constant::F64, pi / 4, "check reaction: left, from"},
        {0x800AFD80, Constant::F64, 3 * pi / 4, "check reaction: left, to"},
        {0x800AFD88, Constant::F64, -3 * pi / 4, "check reaction: right, from"},
        {0x800AFD90, Constant::F32, 0.6, "trip: chance of a fall"},
        {0x800AFD98, Constant::F64, -pi, "trip: right side, from"},
        {0x800AFDA0, Constant::F32, 0.5, "hook: chance of a fall"},
        {0x800AFDA8, Constant::F64, -pi / 4, "hit reaction: front, from"},
        {0x800AFDB0, Constant::F64, pi / 4, "hit reaction: front, to"},
        {0x800AFDB8, Constant::F64, pi / 4, "hit reaction: left, from"},
        {0x800AFDC0, Constant::F64, 3 * pi / 4, "hit reaction: left, to"},
        {0x800AFDC8, Constant::F64, -3 * pi / 4, "hit reaction: right, from"},
        {0x800AFDD0, Constant::F64, 0.5, "hook: share of the victim's speed the puck keeps"},
        {0x800AFDD8, Constant::F64, 0.8, "hit: share of the victim's speed the puck keeps"},
        // The hitter's windows: a check ahead of the hitter, a trip and a hook from the victim's
        // sides and back.
        {0x800AFDE0, Constant::F64, -0.6, "check: bearing window, from"},
        {0x800AFDE8, Constant::F64, 0.6, "check: bearing window, to"},
        {0x800AFDF0, Constant::F64, -2.6, "trip: first window, from"},
        {0x800AFDF8, Constant::F64, -0.4, "trip: first window, to"},
        {0x800AFE00, Constant::F64, 0.4, "trip: second window, from"},
        {0x800AFE08, Constant::F64, 2.6, "trip: second window, to"},
        {0x800AFE10, Constant::F64, -pi, "hook: first window, from"},
        {0x800AFE18, Constant::F64, -2.0, "hook: first window, to"},
        {0x800AFE20, Constant::F64, 2.0, "hook: second window, from"},
        {0x800AFE28, Constant::F64, pi, "hook: second window, to"},
        {0x800AFE30, Constant::F32, 1.0, "hard hit: scale of the tuned threshold"},
        {0x800AFE38, Constant::F64, 28.0, "hit: closing speed that knocks a skater down"},
        {0x800AFE40, Constant::F64, 0.6, "check: share of the victim's speed the puck keeps"},
        {0x800AFE48, Constant::F64, 0.5, "pair contact: pass-back share of the distance"},
    };
    place_constants(cartridge, contacts);
    // The board probes in the body frame: ahead, behind, left, right.
    place_floats(cartridge, 0x800AFCAC, {0, 0, 1.5f, 0, 0, -1.5f, -1.2f, 0, 0, 1.2f, 0, 0}, "board probes");

    const Constant bodies[] = {
        {0x800B00F0, Constant::F64, 5.0, "time estimate: closing speed from which distance / speed holds"},
        {0x800B00F8, Constant::F64, 0.04, "time estimate: seconds per unit of distance"},
        {0x800B0100, Constant::F64, 0.5, "time estimate: seconds of a turn to a receding target"},
        {0x800B0108, Constant::F64, 0.5, "time estimate: base of a slow closing"},
        {0x800B0110, Constant::F64, 0.05, "time estimate: seconds saved per unit of slow closing"},
        {0x800B0118, Constant::F32, -4000.0, "body check: least force per mass"},
        {0x800B011C, Constant::F32, -4000.0, "body check: least acceleration"},
        {0x800B0120, Constant::F32, 4000.0, "body check: most force per mass and acceleration"},
        {0x800B0128, Constant::F64, 250.0, "body check: most velocity"},
        {0x800B0130, Constant::F64, -250.0, "body check: least velocity"},
        {0x800B5C30, Constant::F64, 1.0e-4, "frame from a direction: below this on x and z it is vertical"},
        // The figures' models hang from their hips, 3.75 above the ice the body stands on.
        {0x800B5D18, Constant::F64, 3.75, "player model: lift along its up axis"},
    };
    place_constants(cartridge, bodies);

    const Constant markers[] = {
        {0x800B5CAC, Constant::F32, 7.5, "marker: height over a fighter"},
        {0x800B5CB0, Constant::F32, 7.0, "marker: height over a player"},
        {0x800B5CB4, Constant::F32, 0.25, "marker: drop per user"},
        {0x800B5CD8, Constant::F64, 0.1, "off screen: margin of the view's angle"},
        {0x800B5CE0, Constant::F32, 0.6, "off screen: step scale of a player not steering back"},
        {0x800B5CE8, Constant::F64, 1.0 / 120.0, "off screen: shortest frame"},
        {0x800B5CF0, Constant::F64, 1.0 / 15.0, "off screen: longest frame"},
        {0x800B5CF8, Constant::F64, 1.0, "off screen: time to steer back into view"},
        {0x800B5D00, Constant::F64, -0.3, "off screen: stick to the left"},
        {0x800B5D08, Constant::F64, 0.3, "off screen: stick to the right, and the camera chase's share"},
        {0x800B5D10, Constant::F64, 20.0, "off screen: speed from which the camera is chased"},
    };
    place_constants(cartridge, markers);
    place_text(cartridge, 0x800B5C40, "SKILLS CHALLENGE", "caption of the skills game", 24);
    place_text(cartridge, 0x800B5C58, "PRESS START TO PLAY", "second caption of the skills game", 24);

    const Constant fights[] = {
        {0x800AD660, Constant::F32, 0.5, "fight meter: weight of a check"},
        {0x800AD664, Constant::F32, 0.7, "fight meter: weight of a hook or trip"},
        {0x800AD668, Constant::F32, 0.9, "fight meter: weight of a third hit kind"},
        {0x800AD6E8, Constant::F64, pi, "fighter turn: wrap above"},
        {0x800AD6F0, Constant::F64, 2 * pi, "fighter turn: correction above"},
        {0x800AD6F8, Constant::F64, -pi, "fighter turn: wrap below"},
        {0x800AD700, Constant::F64, 2 * pi, "fighter turn: correction below"},
        {0x800AD708, Constant::F64, 0.05, "fighter turn: dead zone, to"},
        {0x800AD710, Constant::F64, -0.05, "fighter turn: dead zone, from"},
        {0x800AD750, Constant::F64, 5.0, "fighter turn: rate to the right"},
        {0x800AD758, Constant::F64, -5.0, "fighter turn: rate to the left"},
        {0x800AD7B8, Constant::F64, 0.35, "computer fighter: least time between attacks"},
        {0x800AD7C0, Constant::F64, 4.0, "fight: distance of each fighter's spot from the centre"},
        {0x800AD7D0, Constant::F32, 2 * pi / 16, "fight: angle between two places of the ring"},
        {0x800AD7D8, Constant::F64, 0.5, "fight meter: bonus when the victim holds the puck"},
        {0x800AD7E0, Constant::F64, 0.5, "fight meter: bonus late in a game without fights, or human against human"},
        {0x800AD7E8, Constant::F64, 98.0, "fight meter: full from here"},
        {0x800AD7F0, Constant::F32, 200.0, "fight end: farthest free place taken"},
    };
    place_constants(cartridge, fights);
}

} // namespace brelk::cartridge
