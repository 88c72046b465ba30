"""numpy's transposed inverses of little-endian 4x4 float matrices, 16 floats each, in and out."""
import sys

import numpy as np

m = np.fromfile(sys.argv[1], dtype="<f4").reshape(-1, 4, 4).astype(np.float64)
np.linalg.inv(m).transpose(0, 2, 1).astype("<f4").tofile(sys.argv[2])
