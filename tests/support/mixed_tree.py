#!/usr/bin/env python3
"""Writes the mixed tree of the 4 MB gzip case and of bench/freedos into
DIR/tree: 2.4 MB of words (long matches, dynamic blocks), 1.2 MB of random
bytes (stored blocks) and logs of 65,535, 65,536, 65,537 and 200,000 bytes,
the same bytes every time.

  mixed_tree.py DIR
"""

import os
import random
import sys


def main():
    tree = os.path.join(sys.argv[1], "tree")
    rng = random.Random(24)
    os.makedirs(os.path.join(tree, "log"), exist_ok=True)
    words = ["".join(rng.choice("etaoinshrdlucmfwyp") for _ in range(rng.randint(2, 9)))
             for _ in range(3000)]
    with open(os.path.join(tree, "words.txt"), "w") as f:
        size = 0
        while size < 2450000:
            line = " ".join(rng.choice(words) for _ in range(12)) + "\r\n"
            f.write(line)
            size += len(line)
    with open(os.path.join(tree, "noise.bin"), "wb") as f:
        f.write(rng.getrandbits(8 * 1200000).to_bytes(1200000, "little"))
    for size in (65535, 65536, 65537, 200000):
        with open(os.path.join(tree, "log", "%d.log" % size), "w") as f:
            f.write("".join(rng.choice(words) + "\n" for _ in range(size))[:size])


if __name__ == "__main__":
    main()
