#!/usr/bin/env python3
"""Expected lights that a matched material appends for a draw call, computed in float32.

usage: light_model.py CASES_JSON
Each case: {"material": {factor name: bits}, "primColor": [4 bits], "envColor": [4 bits],
"translation": [3 bits], "lights": [{"name", "enabled", field name: bits or [bits]}]}; floats are
the hexadecimal bits of float32 values. Prints, per case, the list of appended lights with the
same field names, as JSON.
"""
import json
import sys

import numpy as np

F = np.float32
VECTORS = ('position', 'direction', 'diffuseColor', 'specularColor')
SCALARS = ('attenuationRadius', 'pointRadius', 'spotFalloffCosine', 'spotMaxCosine',
           'shadowOffset', 'attenuationExponent', 'flickerIntensity')


def value(text):
    return np.array([int(text, 16)], dtype=np.uint32).view(np.float32)[0]


def text(v):
    return '%08x' % int(np.array([v], dtype=np.float32).view(np.uint32)[0])


def apply(case):
    material = {k: value(v) for k, v in case['material'].items()}
    prim = [value(v) for v in case['primColor']]
    env = [value(v) for v in case['envColor']]
    translation = [value(v) for v in case['translation']]
    scale = material['lightScale']
    prim_tint = material['lightPrimColorTint']
    prim_attenuation = material['lightPrimAlphaAttenuation']
    env_tint = material['lightEnvColorTint']
    env_attenuation = material['lightEnvAlphaAttenuation']
    appended = []
    for light in sorted(case['lights'], key=lambda l: l['name'].encode()):
        if not light['enabled']:
            continue
        position = [value(v) * scale + t for v, t in zip(light['position'], translation)]
        radius = value(light['attenuationRadius']) * scale
        if prim_attenuation > F(0):
            radius = radius * (F(1) + prim_attenuation * (prim[3] - F(1)))
        if env_attenuation > F(0):
            radius = radius * (F(1) + env_attenuation * (env[3] - F(1)))
        colours = {}
        for name in ('diffuseColor', 'specularColor'):
            c = [value(v) for v in light[name]]
            if prim_tint > F(0):
                c = [c[i] * (F(1) + prim_tint * (prim[i] - F(1))) for i in range(3)]
            if env_tint > F(0):
                c = [c[i] * (F(1) + env_tint * (env[i] - F(1))) for i in range(3)]
            colours[name] = c
        out = {'position': [text(v) for v in position],
               'direction': list(light['direction']),
               'diffuseColor': [text(v) for v in colours['diffuseColor']],
               'specularColor': [text(v) for v in colours['specularColor']],
               'attenuationRadius': text(radius),
               'groupBits': light['groupBits']}
        for name in SCALARS:
            if name != 'attenuationRadius':
                out[name] = light[name]
        appended.append(out)
    return appended


def main():
    with open(sys.argv[1]) as f:
        cases = json.load(f)
    print(json.dumps([apply(case) for case in cases]))


if __name__ == '__main__':
    main()
