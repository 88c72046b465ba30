#!/usr/bin/env python3
"""Checks preset texts written by the renderer with Python's json module and float32 arithmetic.

usage: preset_json_check.py PRESETS_JSON FLOATS_JSON REWRITTEN_JSON
PRESETS_JSON holds {"sceneConstructed", "sceneRead", "materialRead", "lightRead", "drawCallRead",
"random": [...]}: a scene preset as constructed, the scene read from {}, the material read from
{"description": {}}, the light preset read from one light with an empty description, the draw-call
preset read from {} and presets of every kind with random values. FLOATS_JSON lists
[path, float32 bits] for every float of the random presets. Every double must be exactly the
float32 widened; the defaults must be those of the preset tables. Prints "ok" or the failures, and
writes the parsed document back with json.dumps to REWRITTEN_JSON.
"""
import json
import sys

import numpy as np

F = np.float32
failures = []


def bits_of(number):
    return int(np.array([number], dtype=np.float32).view(np.uint32)[0])


def expect_float(where, number, decimal):
    want = float(F(decimal))
    if not isinstance(number, float) and not isinstance(number, int):
        failures.append('%s: %r is not a number' % (where, number))
    elif float(number) != want:
        failures.append('%s: %r, want %r' % (where, number, want))


def expect_vector(where, values, decimals):
    if not isinstance(values, list) or len(values) != len(decimals):
        failures.append('%s: %r is not a vector of %d' % (where, values, len(decimals)))
        return
    for i, (v, d) in enumerate(zip(values, decimals)):
        expect_float('%s[%d]' % (where, i), v, d)


def expect_equal(where, got, want):
    if got != want or type(got) is not type(want):
        failures.append('%s: %r, want %r' % (where, got, want))


def check_fields(name, obj, table):
    if set(obj) != set(table):
        failures.append('%s: keys %s, want %s' % (name, sorted(obj), sorted(table)))
    for key, want in table.items():
        if key not in obj:
            continue
        where = name + '.' + key
        if isinstance(want, tuple) and want[0] == 'f':
            expect_float(where, obj[key], want[1])
        elif isinstance(want, tuple) and want[0] == 'v':
            expect_vector(where, obj[key], want[1])
        else:
            expect_equal(where, obj[key], want)


SCENE_CONSTRUCTED = {
    'enabled': True, 'estimateAmbientLight': True, 'ambientLightIntensity': ('f', 0.03),
    'ambientBaseColor': ('v', (0.03, 0.03, 0.03)), 'ambientNoGIColor': ('v', (0.03, 0.03, 0.03)),
    'eyeLightDiffuseColor': ('v', (0.008, 0.008, 0.008)), 'eyeLightSpecularColor': ('v', (0.004, 0.004, 0.004)),
    'giDiffuseStrength': ('f', 1.5), 'giBackgroundStrength': ('f', 0.5), 'tonemapExposure': ('f', 0.35),
    'tonemapWhite': ('f', 1.05), 'tonemapBlack': ('f', 0.0), 'minLuminance': ('f', 0.3),
    'luminanceRange': ('f', 0.0), 'lumaUpdateTime': ('f', 1.1),
}
SCENE_READ = dict(SCENE_CONSTRUCTED)
SCENE_READ.update({
    'enabled': False, 'ambientBaseColor': ('v', (0, 0, 0)), 'ambientNoGIColor': ('v', (0, 0, 0)),
    'eyeLightDiffuseColor': ('v', (0, 0, 0)), 'eyeLightSpecularColor': ('v', (0, 0, 0)),
    'giDiffuseStrength': ('f', 0), 'giBackgroundStrength': ('f', 0), 'tonemapExposure': ('f', 0),
    'tonemapWhite': ('f', 0), 'minLuminance': ('f', 0), 'lumaUpdateTime': ('f', 0),
})
DESCRIPTION_READ = {
    'rspLightDiffuseMix': ('f', 0), 'ignoreNormalFactor': ('f', 0), 'uvDetailScale': ('f', 0),
    'reflectionFactor': ('f', 0), 'reflectionFresnelFactor': ('f', 0), 'roughnessFactor': ('f', 0),
    'refractionFactor': ('f', 0), 'shadowCatcherFactor': ('f', 0), 'specularColor': ('v', (1, 1, 1)),
    'specularExponent': ('f', 1), 'solidAlphaMultiplier': ('f', 1), 'shadowAlphaMultiplier': ('f', 1),
    'depthOrderBias': ('f', 0), 'depthDecalBias': ('f', 0), 'shadowRayBias': ('f', 0),
    'selfLight': ('v', (0, 0, 0)), 'lightGroupMaskBits': 0, 'diffuseColorMix': ('v', (0, 0, 0, 0)),
    'enabledAttributes': 0,
}
MATERIAL_READ = {
    'enabled': False, 'description': None, 'lightPresetName': '', 'lightPrimColorTint': ('f', 0),
    'lightPrimAlphaAttenuation': ('f', 0), 'lightEnvColorTint': ('f', 0), 'lightEnvAlphaAttenuation': ('f', 0),
    'lightScale': ('f', 1), 'interpolationEnabled': True,
}
LIGHT_READ = {
    'position': ('v', (0, 0, 0)), 'direction': ('v', (0, -10, 0)), 'diffuseColor': ('v', (1, 1, 1)),
    'attenuationRadius': ('f', 500), 'pointRadius': ('f', 5), 'spotFalloffCosine': ('f', 1),
    'spotMaxCosine': ('f', 1), 'specularColor': ('v', (0.5, 0.5, 0.5)), 'shadowOffset': ('f', 5),
    'attenuationExponent': ('f', 1), 'flickerIntensity': ('f', 0), 'groupBits': 1,
}
# The constructor defaults' float32 bit patterns as the preset tables give them.
DEFAULT_BITS = {0.03: 0x3CF5C28F, 0.008: 0x3C03126F, 0.004: 0x3B83126F, 0.35: 0x3EB33333,
                1.05: 0x3F866666, 0.3: 0x3E99999A, 1.1: 0x3F8CCCCD}


def check_defaults(doc):
    for decimal, want in DEFAULT_BITS.items():
        if bits_of(decimal) != want:
            failures.append('float32 of %r is %08x, want %08x' % (decimal, bits_of(decimal), want))
    check_fields('sceneConstructed', doc['sceneConstructed'], SCENE_CONSTRUCTED)
    for key, want in SCENE_CONSTRUCTED.items():
        if isinstance(want, tuple) and want[0] == 'f' and want[1] in DEFAULT_BITS:
            got = bits_of(doc['sceneConstructed'][key])
            if got != DEFAULT_BITS[want[1]]:
                failures.append('sceneConstructed.%s narrows to %08x' % (key, got))
    check_fields('sceneRead', doc['sceneRead'], SCENE_READ)
    material = doc['materialRead']
    check_fields('materialRead', {k: v for k, v in material.items() if k != 'description'},
                 {k: v for k, v in MATERIAL_READ.items() if k != 'description'})
    check_fields('materialRead.description', material.get('description', {}), DESCRIPTION_READ)
    lights = doc['lightRead']
    expect_equal('lightRead.enabled', lights.get('enabled'), False)
    elements = lights.get('lights', [])
    expect_equal('lightRead.lights count', len(elements), 1)
    if elements:
        expect_equal('lightRead.lights[0].name', elements[0].get('name'), 'a')
        expect_equal('lightRead.lights[0].enabled', elements[0].get('enabled'), True)
        check_fields('lightRead.lights[0].description', elements[0].get('description', {}), LIGHT_READ)
    draw_call = doc['drawCallRead']
    check_fields('drawCallRead', {k: v for k, v in draw_call.items() if k not in ('key', 'mask')},
                 {'enabled': False, 'materialPresetName': ''})
    check_fields('drawCallRead.key', draw_call.get('key', {}),
                 {'tmemHashes': [0] * 8, 'combineL': 0, 'combineH': 0, 'otherModeL': 0,
                  'otherModeH': 0, 'geometryMode': 0})
    check_fields('drawCallRead.mask', draw_call.get('mask', {}),
                 {'otherModeL': 0, 'otherModeH': 0, 'geometryMode': 0, 'attribute': 0})


def check_random(doc, floats):
    for path, text in floats:
        node = doc['random']
        for step in path:
            node = node[step]
        want_bits = int(text, 16)
        want = float(np.array([want_bits], dtype=np.uint32).view(np.float32)[0])
        where = '/'.join(str(p) for p in path)
        if not isinstance(node, float) and not isinstance(node, int):
            failures.append('%s: %r is not a number' % (where, node))
        elif float(node) != want:
            failures.append('%s: %r is not the float32 %08x widened' % (where, node, want_bits))
        elif bits_of(node) != want_bits:
            failures.append('%s: %r narrows to %08x, not %08x' % (where, node, bits_of(node), want_bits))


def main():
    with open(sys.argv[1]) as f:
        doc = json.load(f)
    with open(sys.argv[2]) as f:
        floats = json.load(f)
    check_defaults(doc)
    check_random(doc, floats)
    with open(sys.argv[3], 'w') as f:
        json.dump(doc['random'], f)
    print('\n'.join(failures) if failures else 'ok')


if __name__ == '__main__':
    main()
