// The free camera taken from a game projection against numpy: the world matrix is the view's
// inverse, and near, far and field of view come from the projection's elements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include <unistd.h>

#include "common/workload.hpp"
#include "emulation/matrix_math.hpp"
#include "inspector/debugger.hpp"

namespace {

using namespace Tessera;

// A perspective projection as the RSP's guPerspective builds it, in the row-vector convention.
Matrix4x4 perspective(float fovy, float aspect, float nearPlane, float farPlane) {
    Matrix4x4 p;
    // The angle is in radians and f is the cotangent of its half: a fovy of pi/2 gives f = 1.
    const float f = 1.0f / std::tan(fovy / 2.0f);
    p.m[0][0] = f / aspect;
    p.m[1][1] = f;
    // With near 1 and far 200 this is -201/199 and m[3][2] is -400/199. A point at z = -1 then
    // gets depth -1 after the division by w = 1, and one at z = -200 gets 200/200 = 1.
    p.m[2][2] = (nearPlane + farPlane) / (nearPlane - farPlane);
    p.m[2][3] = -1.0f;
    p.m[3][2] = 2.0f * nearPlane * farPlane / (nearPlane - farPlane);
    return p;
}

TEST(CameraAgainstNumpy, WorldMatrixAndPlanesFromTheProjection) {
    if (std::string(INSPECTOR_PYTHON).empty()) GTEST_SKIP() << "no Python with numpy";
    // The fixed seed repeats the same inputs for the same build, so a failing index can be looked
    // at again.
    std::mt19937 random(1234);
    std::uniform_real_distribution<float> angle(-3.0f, 3.0f), offset(-500.0f, 500.0f), fov(0.3f, 1.5f), nearPlane(0.5f, 50.0f);
    // The process id keeps test processes running at the same time out of each other's files.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / ("inspector-camera-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::vector<DebuggerCamera> cameras;
    {
        // The stream lives in its own block so that it is flushed and closed before the script
        // reads the file.
        std::ofstream input(folder / "input.txt");
        // Nine significant digits are enough to bring a float back unchanged from text.
        input.precision(9);
        for (int i = 0; i < 64; i++) {
            Workload workload;
            FramebufferPair pair;
            Projection projection;
            projection.type = 1;
            // Index 1 picks the random matrices below. Index 0 holds identities, so a lookup that
            // ignored the index would fail the comparisons.
            projection.transformIndex = 1;
            pair.projections.push_back(projection);
            pair.projectionCount = 1;
            workload.fbPairs.assign(1, pair);
            workload.fbPairCount = 1;
            // C++ leaves open which of the two angles is drawn first. That does no harm, as the
            // finished matrix itself is written out and compared.
            Matrix4x4 view = multiply(rotationMatrixY(angle(random)), rotationMatrixX(angle(random) / 2.0f));
            view = multiply(view, translationMatrix(Vector4{offset(random), offset(random), offset(random), 0.0f}));
            const float n = nearPlane(random);
            const Matrix4x4 proj = perspective(fov(random), 4.0f / 3.0f, n, n * 200.0f);
            workload.drawData.viewTransforms = {Matrix4x4::identity(), view};
            workload.drawData.projTransforms = {Matrix4x4::identity(), proj};
            DebuggerInspector debugger;
            // A value other than the expected 0 shows that the call really sets the target index.
            debugger.camera.targetIndex = 7;
            debugger.setCameraFromProjection(workload, 0, 0);
            EXPECT_TRUE(debugger.camera.enabled);
            EXPECT_EQ(debugger.camera.targetIndex, 0u);
            EXPECT_EQ(debugger.camera.viewMatrix, view);
            EXPECT_EQ(debugger.camera.projectionMatrix, proj);
            cameras.push_back(debugger.camera);
            for (int k = 0; k < 16; k++) input << view[k] << ' ';
            for (int k = 0; k < 16; k++) input << proj[k] << ' ';
            input << '\n';
        }
    }
    const std::string command = std::string(INSPECTOR_PYTHON) + " '" + INSPECTOR_MODELS + "/camera_model.py' '" +
                                (folder / "input.txt").string() + "' '" + (folder / "output.txt").string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream output(folder / "output.txt");
    std::string line;
    size_t index = 0;
    while (std::getline(output, line) && index < cameras.size()) {
        std::istringstream values(line);
        // An output line holds the 16 elements of the world matrix, then near, far and field of
        // view.
        double expected[19];
        for (double& v : expected) values >> v;
        // The index is raised here already, so the failure messages below count cameras from 1.
        const DebuggerCamera& camera = cameras[index++];
        for (int k = 0; k < 16; k++) {
            // The tolerance is relative above 1 and absolute below: an expected 500 allows 0.05,
            // an expected 0.2 allows 0.0001.
            EXPECT_NEAR(camera.worldMatrix[k], expected[k], 1e-4 * std::max(1.0, std::fabs(expected[k]))) << index << " element " << k;
        }
        EXPECT_NEAR(camera.nearPlane, expected[16], 1e-4 * std::max(1.0, expected[16])) << index;
        // Far follows from m[3][2] / (m[2][2] + 1), where m[2][2] is about -1.01. The sum cancels
        // leading digits, hence a tolerance ten times that of near.
        EXPECT_NEAR(camera.farPlane, expected[17], 1e-3 * std::max(1.0, expected[17])) << index;
        EXPECT_NEAR(camera.fov, expected[18], 1e-5) << index;
    }
    EXPECT_EQ(index, cameras.size());
    std::filesystem::remove_all(folder);
}

} // namespace
