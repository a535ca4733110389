"""Changes about 1% of the benchmark corpus's bytes, the same way each time:
some small files grow, some text files are rewritten, some small files are
deleted and new ones are added. Usage: change_corpus.py CORPUS"""
import os
import random
import sys

corpus = sys.argv[1]
rng = random.Random(2026)
small = sorted(os.path.join(root, name)
               for root, _, names in os.walk(os.path.join(corpus, "small")) for name in names)
text = sorted(os.path.join(corpus, "text", name) for name in os.listdir(os.path.join(corpus, "text")))

for path in rng.sample(small, 400):
    with open(path, "ab") as f:
        f.write(rng.randbytes(4096))
for path in rng.sample(text, 5):
    with open(path, "r+b") as f:
        data = f.read()
        f.seek(0)
        f.write(data[len(data) // 2:] + data[:len(data) // 2])

for path in rng.sample(small, 200):
    if os.path.exists(path):
        os.remove(path)
for n in range(200):
    folder = os.path.join(corpus, "small", "novos")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, f"novo{n}.bin"), "wb") as f:
        f.write(rng.randbytes(8192))
