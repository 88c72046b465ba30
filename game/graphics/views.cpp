// Scene views and lights: view 0's projection numbers, screen and planes, its ambient light, the
// directional lights, and the projection of world points to the screen.
#include "graphics/services.hpp"

namespace brelk::game::graphics {
namespace {

constexpr uint32_t orthographic_angle = 0x800B67E8;  // float, game data
constexpr uint32_t degrees_to_radians = 0x800B67E0;  // double, game data
constexpr uint32_t screen_x_limit = 0x800B67D0;      // double, game data
constexpr uint32_t screen_y_limit = 0x800B67D8;      // double, game data
constexpr uint32_t light_capacity = 2;              // billboard_count follows the second light

uint32_t view_at(int32_t n) { return scene_views + scene_view_size * static_cast<uint32_t>(n); }

// A screen coordinate within s16, truncated toward zero.
int16_t screen_coordinate(float v, double limit) {
    double d = v;
    if (d < -32768.0) return -32768;
    if (d > limit) return 32767;
    return static_cast<int16_t>(trunc_w(v));
}

} // namespace
} // namespace brelk::game::graphics

using namespace brelk::game;
using namespace brelk::game::graphics;

extern "C" {
void func_800857AC(uint8_t* rdram, zirera_context* ctx);
void func_80085890(uint8_t* rdram, zirera_context* ctx);
void func_80086550(uint8_t* rdram, zirera_context* ctx);

// Switches the scene lights off (ambient only).
void func_800857A0(uint8_t* rdram, zirera_context*) {
    set(rdram, scene_light_count, 0);
}

// Sets light n's direction and colour (each when its address is not 0) and its value.
void func_800857AC(uint8_t* rdram, zirera_context* ctx) {
    uint32_t n = arg_u32(ctx, 0), direction = arg_u32(ctx, 1), colour = arg_u32(ctx, 2);
    // The table holds two lights; a further one would overwrite the billboard count.
    if (n >= light_capacity) return;
    uint32_t light = scene_lights + scene_light_size * n;
    if (direction != 0) copy_words(rdram, light + scene_light::direction, direction, 3);
    if (colour != 0) copy_words(rdram, light + scene_light::colour, colour, 3);
    set(rdram, light, scene_light::value, static_cast<int16_t>(arg_u32(ctx, 3)));
}

// Appends a light; its number.
void func_8008583C(uint8_t* rdram, zirera_context* ctx) {
    int32_t n = get(rdram, scene_light_count);
    set(rdram, scene_light_count, n + 1);
    uint32_t direction = arg_u32(ctx, 0), colour = arg_u32(ctx, 1), value = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 0, static_cast<uint32_t>(n));
    set_arg(ctx, 1, direction);
    set_arg(ctx, 2, colour);
    set_arg(ctx, 3, value);
    func_800857AC(rdram, ctx);
    set_result(ctx, n);
}

// Sets a view's ambient intensity (when not negative) and colour (when the address is not 0).
void func_80085890(uint8_t* rdram, zirera_context* ctx) {
    uint32_t view = view_at(arg_s32(ctx, 0));
    float intensity = bits_to_float(arg_u32(ctx, 1));
    uint32_t colour = arg_u32(ctx, 2);
    if (intensity >= 0.0f) set(rdram, view, scene_view::ambient, intensity);
    if (colour != 0) copy_words(rdram, view + scene_view::ambient_colour, colour, 3);
}

// Sets view 0's ambient light to white at an intensity of at most 1.
void func_800858FC(uint8_t* rdram, zirera_context* ctx) {
    float intensity = f12(ctx);
    if (!(intensity < 1.0f)) intensity = 1.0f;  // NaN included
    GuestFrame frame(rdram, ctx, 0x28);
    uint32_t white = frame.local(0x18);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, white + 4 * i, 1.0f);
    set_arg(ctx, 0, 0);
    set_arg(ctx, 1, float_to_bits(intensity));
    set_arg(ctx, 2, white);
    func_80085890(rdram, ctx);
}

// The address of view n.
void func_80086314(uint8_t*, zirera_context* ctx) {
    set_result(ctx, view_at(arg_s32(ctx, 0)));
}

// Projects a world point through the camera record to the screen (and to camera space).
void func_80086330(uint8_t* rdram, zirera_context* ctx) {
    uint32_t view = view_at(arg_s32(ctx, 0));
    uint32_t point = arg_u32(ctx, 1), camera = arg_u32(ctx, 2), camera_point = arg_u32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x48);
    uint32_t screen = frame.incoming_arg(4);
    uint32_t d = frame.local(0x18), q = frame.local(0x28);
    for (uint32_t i = 0; i < 3; ++i) {
        write_f32(rdram, d + 4 * i, read_f32(rdram, point + 4 * i) - read_f32(rdram, camera + 0x24 + 4 * i));
    }
    call_with(rdram, ctx, matrix_times_vector, d, q, camera);
    Vec3 c = read_vec3(rdram, q);
    if (c.z < 1.0f) c.z = 1.0f;
    float r = to_single(1.0 / to_double(c.z));
    float sx = get(rdram, view, scene_view::centre_x) +
               get(rdram, view, scene_view::screen_width) * (get(rdram, view, scene_view::half_cot_x) * (c.x * r));
    float sy = get(rdram, view, scene_view::centre_y) -
               get(rdram, view, scene_view::screen_height) * (get(rdram, view, scene_view::half_cot_y) * (c.y * r));
    write_u16(rdram, screen, static_cast<uint16_t>(screen_coordinate(sx, read_f64(rdram, screen_x_limit))));
    write_u16(rdram, screen + 2, static_cast<uint16_t>(screen_coordinate(sy, read_f64(rdram, screen_y_limit))));
    if (camera_point != 0) write_vec3(rdram, camera_point, c);
}

// Sets up view n with its angles (radians, as float bits) and projection type; the view's address.
void func_80086550(uint8_t* rdram, zirera_context* ctx) {
    uint32_t view = view_at(arg_s32(ctx, 0));
    float ax = bits_to_float(arg_u32(ctx, 1)), ay = bits_to_float(arg_u32(ctx, 2));
    int32_t type = arg_s32(ctx, 3);
    GuestFrame frame(rdram, ctx, 0x20);
    set(rdram, view, scene_view::type, type);
    set(rdram, view, scene_view::angle_x, ax);
    set(rdram, view, scene_view::angle_y, ay);
    float tx = call_float(rdram, ctx, tangent, to_single(to_double(ax) * 0.5));
    set(rdram, view, scene_view::tan_x, tx);
    float ty = call_float(rdram, ctx, tangent, to_single(to_double(ay) * 0.5));
    set(rdram, view, scene_view::tan_y, ty);
    set(rdram, view, scene_view::half_cot_x, to_single(0.5 / to_double(tx)));
    set(rdram, view, scene_view::half_cot_y, to_single(0.5 / to_double(ty)));
    set(rdram, view, scene_view::screen_width, 320.0f);
    set(rdram, view, scene_view::screen_height, 240.0f);
    set(rdram, view, scene_view::centre_x, 160.0f);
    set(rdram, view, scene_view::centre_y, 120.0f);
    set(rdram, view, scene_view::near_plane, 1.0f);
    set(rdram, view, scene_view::far_plane, 500.0f);
    set(rdram, view, scene_view::ambient, 0.5f);
    for (uint32_t i = 0; i < 3; ++i) write_f32(rdram, view + scene_view::ambient_colour + 4 * i, 1.0f);
    set_result(ctx, view);
}

// Sets up view n from angles in degrees; a horizontal angle of 0 or less gives an orthographic view.
void func_8008668C(uint8_t* rdram, zirera_context* ctx) {
    float ax = f12(ctx), ay = f14(ctx);
    uint32_t n = arg_u32(ctx, 2);
    GuestFrame frame(rdram, ctx, 0x18);
    set_arg(ctx, 0, n);
    if (ax <= 0.0f) {
        uint32_t k = read_u32(rdram, orthographic_angle);
        set_arg(ctx, 1, k);
        set_arg(ctx, 2, k);
        set_arg(ctx, 3, 1);
    } else {
        double factor = read_f64(rdram, degrees_to_radians);
        set_arg(ctx, 1, float_to_bits(to_single(to_double(ax) * factor)));
        set_arg(ctx, 2, float_to_bits(to_single(to_double(ay) * factor)));
        set_arg(ctx, 3, 0);
    }
    func_80086550(rdram, ctx);
}

} // extern "C"
