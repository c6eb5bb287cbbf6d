"""Input that every build carries out alike, for every way of driving it (a phone, or the Windows injector
driven directly by tests/tools/input_probe.exe): where the pointer lands on a 1920x1080 screen, and the
key combinations refused before anything is pressed."""

# (x, y) of an absolute move, the pixel it lands on.
ABSOLUTE = [((0.5, 0.5), (960, 540)), ((0.0, 0.0), (0, 0)), ((1.0, 1.0), (1919, 1079)), ((-3.0, 7.5), (0, 1079)),
            ((0.25, 0.75), (480, 810)), ((0.9999, 0.0001), (1919, 0))]

# From the screen's centre: (dx, dy) of each relative move in turn, the pixel reached. They add up and stop at
# the edges. Targets avoid the first few dozen pixels after the origin: there the normalised value
# (truncated p * 65535 / (size - 1)) converts back one pixel short under Wine.
RELATIVE = [((10, -20), (970, 520)), ((-970, 0), (0, 520)), ((-5000, 5000), (0, 1079)), ((1919, -1079), (1919, 0)),
            ((-19, 100), (1900, 100)), ((0, 0), (1900, 100))]

# (modifiers, key, the error): an unknown name fails the whole combination.
UNKNOWN_COMBOS = [(["meta"], "x", 'unknown modifier: "meta"'), (["ctrl", "hyper"], "a", 'unknown modifier: "hyper"'),
                  ([], "F5", 'no key known for "F5"'), (["shift"], "F1", 'no key known for "F1"')]
