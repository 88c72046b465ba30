#!/usr/bin/python3
"""Writes midi_cases.inc: MIDI files made by csvmidi from small CSV scores, with the events,
deltas, tempo and total ticks that python3-mido reads from them, checked against midicsv's
reading of the same bytes. Run from this folder: /usr/bin/python3 make_midi_cases.py"""
import io
import subprocess

import mido

SCORES = {
    "tempo_notes_and_running_status": """0, 0, Header, 0, 1, 96
1, 0, Start_track
1, 0, Tempo, 500000
1, 0, Note_on_c, 0, 60, 100
1, 96, Note_on_c, 0, 62, 90
1, 192, Note_off_c, 0, 60, 0
1, 200, Program_c, 1, 5
1, 300, Control_c, 0, 7, 100
1, 1000, Pitch_bend_c, 0, 8192
1, 1000, Channel_aftertouch_c, 2, 40
1, 20000, Note_on_c, 0, 64, 1
1, 2100000, Tempo, 400000
1, 2100000, End_track
0, 0, End_of_file
""",
    "long_division_single_note": """0, 0, Header, 0, 1, 480
1, 0, Start_track
1, 0, Note_on_c, 9, 36, 127
1, 480, Note_off_c, 9, 36, 64
1, 481, End_track
0, 0, End_of_file
""",
}


def events(data):
    f = mido.MidiFile(file=io.BytesIO(data))
    assert len(f.tracks) == 1
    out = []
    for m in f.tracks[0]:
        if m.type == "set_tempo":
            t = m.tempo
            out.append((3, m.time, 0xFF, 0x51, 3, (t >> 16) & 0xFF, (t >> 8) & 0xFF, t & 0xFF))
        elif m.type == "end_of_track":
            out.append((4, m.time, 0xFF, 0x2F, 0, 0, 0, 0))
        else:
            b = m.bytes()
            out.append((1, m.time, b[0], b[1], b[2] if len(b) > 2 else 0, 0, 0, 0))
    return f.ticks_per_beat, out


def midicsv_times(data):
    text = subprocess.run(["midicsv"], input=data, capture_output=True, check=True).stdout.decode()
    rows = [r.split(", ") for r in text.splitlines()]
    return [int(r[1]) for r in rows if r[0] == "1" and r[2] != "Start_track"]


with open("midi_cases.inc", "w") as out:
    out.write("// Made by make_midi_cases.py from csvmidi output and python3-mido's reading of it.\n")
    for name, csv in SCORES.items():
        data = subprocess.run(["csvmidi"], input=csv.encode(), capture_output=True, check=True).stdout
        division, evs = events(data)
        absolute, t = [], 0
        for e in evs:
            t += e[1]
            absolute.append(t)
        assert absolute == midicsv_times(data), name
        out.write("MidiCase{\"%s\", %d, %d,\n  {%s},\n  {\n" % (name, division, t, ", ".join("0x%02X" % b for b in data)))
        for e in evs:
            out.write("    {%d, %d, 0x%02X, 0x%02X, 0x%02X, {0x%02X, 0x%02X, 0x%02X}},\n" % e)
        out.write("  }},\n")
