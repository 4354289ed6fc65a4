#include "Rendering/Lightmaps/LightmapCharts.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <functional>
#include <utility>

namespace Solvarin::LightmapCharts {

namespace {

// A face joins a neighbour's chart when their normals differ by less than
// 60 degrees; where box-side charts fold, a chart keeps within ~45 degrees of
// its seed, so projecting onto the seed plane never flips a triangle.
constexpr double kChartConeCos = 0.70;
constexpr double kNeighbourCos = 0.50;

struct D3 {
    double x = 0, y = 0, z = 0;
};

D3 toD3(const Math::Vector3& v)
{
    return {v.x, v.y, v.z};
}
D3 sub(const D3& a, const D3& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
D3 cross(const D3& a, const D3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
double dot(const D3& a, const D3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
double length(const D3& a)
{
    return std::sqrt(dot(a, a));
}
D3 scaled(const D3& a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}

struct P2 {
    double u = 0, v = 0;
};

double cross2(const P2& o, const P2& a, const P2& b)
{
    return (a.u - o.u) * (b.v - o.v) - (a.v - o.v) * (b.u - o.u);
}

/// Vertices closer than the tolerance on every axis share one id (the
/// smallest of their group), so split normals or seams do not cut charts.
void weldColocated(const std::vector<Math::Vector3>& positions, std::vector<uint32_t>& canonical)
{
    constexpr float kTolerance = 1e-4f; // positions arrive scaled to a 100-unit diagonal
    std::vector<uint32_t> order(positions.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        return positions[a].x != positions[b].x ? positions[a].x < positions[b].x : a < b;
    });
    auto find = [&](uint32_t v) {
        while (canonical[v] != v)
            v = canonical[v] = canonical[canonical[v]];
        return v;
    };
    for (size_t i = 0; i < order.size(); ++i) {
        const Math::Vector3& p = positions[order[i]];
        for (size_t j = i + 1; j < order.size() && positions[order[j]].x - p.x <= kTolerance; ++j) {
            const Math::Vector3& q = positions[order[j]];
            if (std::fabs(q.y - p.y) <= kTolerance && std::fabs(q.z - p.z) <= kTolerance) {
                const uint32_t a = find(order[i]), b = find(order[j]);
                if (a != b)
                    canonical[std::max(a, b)] = std::min(a, b);
            }
        }
    }
    for (uint32_t v = 0; v < canonical.size(); ++v)
        canonical[v] = find(v);
}

/// Which of the six box sides (+x, -x, +y, -y, +z, -z) a normal faces most.
int boxSide(const D3& n)
{
    const double ax = std::fabs(n.x), ay = std::fabs(n.y), az = std::fabs(n.z);
    if (ax >= ay && ax >= az)
        return n.x > 0 ? 0 : 1;
    if (ay >= az)
        return n.y > 0 ? 2 : 3;
    return n.z > 0 ? 4 : 5;
}

/// Faces sharing an edge (exactly two faces per edge; other edges are borders).
std::vector<std::array<int32_t, 3>> buildNeighbours(
    const std::vector<uint32_t>& indices, const std::vector<uint32_t>& canonical)
{
    const size_t faceCount = indices.size() / 3;
    struct EdgeRef {
        uint64_t key;
        uint32_t face;
        uint32_t slot;
    };
    std::vector<EdgeRef> edges;
    edges.reserve(faceCount * 3);
    for (uint32_t f = 0; f < faceCount; ++f) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = canonical[indices[3 * f + k]];
            uint32_t b = canonical[indices[3 * f + (k + 1) % 3]];
            if (a == b)
                continue;
            if (a > b)
                std::swap(a, b);
            edges.push_back({(uint64_t(a) << 32) | b, f, k});
        }
    }
    std::sort(edges.begin(), edges.end(), [](const EdgeRef& l, const EdgeRef& r) {
        return l.key != r.key ? l.key < r.key : (l.face != r.face ? l.face < r.face : l.slot < r.slot);
    });
    std::vector<std::array<int32_t, 3>> neighbours(faceCount, {-1, -1, -1});
    for (size_t i = 0; i < edges.size();) {
        size_t j = i;
        while (j < edges.size() && edges[j].key == edges[i].key)
            ++j;
        if (j - i == 2 && edges[i].face != edges[i + 1].face) {
            neighbours[edges[i].face][edges[i].slot] = static_cast<int32_t>(edges[i + 1].face);
            neighbours[edges[i + 1].face][edges[i + 1].slot] = static_cast<int32_t>(edges[i].face);
        }
        i = j;
    }
    return neighbours;
}

bool overlapPair(const std::array<P2, 3>& a, const std::array<P2, 3>& b)
{
    const std::array<P2, 3>* tris[2] = {&a, &b};
    for (const auto* t : tris) {
        for (int e = 0; e < 3; ++e) {
            const P2& p = (*t)[e];
            const P2& q = (*t)[(e + 1) % 3];
            const double dx = q.u - p.u, dy = q.v - p.v;
            // Relative: float positions leave seams a few ulps apart, which is no overlap.
            const double eps = (dx * dx + dy * dy) * 1e-4 + 1e-9;
            auto project = [&](const P2& c) { return c.v * dx - c.u * dy; };
            double minA = project(a[0]), maxA = minA, minB = project(b[0]), maxB = minB;
            for (int i = 1; i < 3; ++i) {
                minA = std::min(minA, project(a[i]));
                maxA = std::max(maxA, project(a[i]));
                minB = std::min(minB, project(b[i]));
                maxB = std::max(maxB, project(b[i]));
            }
            if (maxA <= minB + eps || maxB <= minA + eps)
                return false;
        }
    }
    return true;
}

bool overlapping(const std::vector<std::array<P2, 3>>& tris)
{
    struct Box {
        double minU, maxU, minV, maxV;
        uint32_t index;
    };
    std::vector<Box> boxes;
    boxes.reserve(tris.size());
    for (uint32_t i = 0; i < tris.size(); ++i) {
        const auto& t = tris[i];
        Box b {t[0].u, t[0].u, t[0].v, t[0].v, i};
        for (int k = 1; k < 3; ++k) {
            b.minU = std::min(b.minU, t[k].u);
            b.maxU = std::max(b.maxU, t[k].u);
            b.minV = std::min(b.minV, t[k].v);
            b.maxV = std::max(b.maxV, t[k].v);
        }
        boxes.push_back(b);
    }
    std::sort(boxes.begin(), boxes.end(),
        [](const Box& l, const Box& r) { return l.minU != r.minU ? l.minU < r.minU : l.index < r.index; });
    constexpr double tol = 1e-7;
    for (size_t i = 0; i < boxes.size(); ++i) {
        for (size_t j = i + 1; j < boxes.size() && boxes[j].minU < boxes[i].maxU - tol; ++j) {
            if (boxes[j].minV < boxes[i].maxV - tol && boxes[i].minV < boxes[j].maxV - tol
                && overlapPair(tris[boxes[i].index], tris[boxes[j].index]))
                return true;
        }
    }
    return false;
}

/// Monotone-chain convex hull, counter-clockwise.
std::vector<P2> convexHull(std::vector<P2> points)
{
    std::sort(points.begin(), points.end(),
        [](const P2& a, const P2& b) { return a.u != b.u ? a.u < b.u : a.v < b.v; });
    if (points.size() < 3)
        return points;
    std::vector<P2> hull(2 * points.size());
    size_t k = 0;
    for (const P2& p : points) {
        while (k >= 2 && cross2(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    for (size_t i = points.size() - 1, t = k + 1; i > 0; --i) {
        const P2& p = points[i - 1];
        while (k >= t && cross2(hull[k - 2], hull[k - 1], p) <= 0)
            --k;
        hull[k++] = p;
    }
    hull.resize(k - 1);
    return hull;
}

/// Turns the chart to its smallest bounding rectangle, landscape, corner at the origin.
void orient(std::vector<P2>& uvs, double& width, double& height)
{
    const std::vector<P2> hull = convexHull(uvs);
    double bestArea = -1.0, bestC = 1.0, bestS = 0.0;
    for (size_t i = 0; i < hull.size(); ++i) {
        const P2& a = hull[i];
        const P2& b = hull[(i + 1) % hull.size()];
        const double dx = b.u - a.u, dy = b.v - a.v;
        const double len = std::sqrt(dx * dx + dy * dy);
        if (!(len > 1e-12))
            continue;
        const double c = dx / len, s = dy / len;
        double minX = INFINITY, maxX = -INFINITY, minY = INFINITY, maxY = -INFINITY;
        for (const P2& p : hull) {
            const double x = p.u * c + p.v * s, y = -p.u * s + p.v * c;
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
            minY = std::min(minY, y);
            maxY = std::max(maxY, y);
        }
        const double area = (maxX - minX) * (maxY - minY);
        if (bestArea < 0.0 || area < bestArea * (1.0 - 1e-9)) {
            bestArea = area;
            bestC = c;
            bestS = s;
        }
    }
    for (P2& p : uvs)
        p = {p.u * bestC + p.v * bestS, -p.u * bestS + p.v * bestC};
    auto normalise = [&] {
        double minU = INFINITY, minV = INFINITY, maxU = -INFINITY, maxV = -INFINITY;
        for (const P2& p : uvs) {
            minU = std::min(minU, p.u);
            minV = std::min(minV, p.v);
            maxU = std::max(maxU, p.u);
            maxV = std::max(maxV, p.v);
        }
        for (P2& p : uvs)
            p = {p.u - minU, p.v - minV};
        width = maxU - minU;
        height = maxV - minV;
    };
    normalise();
    if (height > width) {
        for (P2& p : uvs)
            p = {-p.v, p.u}; // quarter turn keeps the winding
        normalise();
    }
}

class ChartBuilder {
public:
    ChartBuilder(const ChartInput& input, const std::vector<D3>& faceNormals, const std::vector<double>& faceAreas)
        : m_in(input)
        , m_faceNormals(faceNormals)
        , m_faceAreas(faceAreas)
    {
    }

    /// Flattens `faces` by projection along `axis`; false when the result folds over itself.
    bool fromProjection(const std::vector<uint32_t>& faces, const D3& axis, Chart& out) const
    {
        const D3 helper = std::fabs(axis.y) < 0.9 ? D3 {0, 1, 0} : D3 {1, 0, 0};
        D3 t = cross(helper, axis);
        t = scaled(t, 1.0 / length(t));
        const D3 b = cross(axis, t);
        return build(faces, out, [&](uint32_t vertex) {
            const D3 p = toD3((*m_in.positions)[vertex]);
            return P2 {dot(p, t), dot(p, b)};
        });
    }

    /// Keeps the hint coordinates (mirrored when the chart is clockwise); false
    /// when they fold, collapse or mix windings.
    bool fromHint(const std::vector<uint32_t>& faces, Chart& out) const
    {
        const auto& uv = *m_in.uvHint;
        const auto& idx = *m_in.indices;
        int sign = 0;
        for (uint32_t f : faces) {
            const P2 a {uv[idx[3 * f]].x, uv[idx[3 * f]].y};
            const P2 b {uv[idx[3 * f + 1]].x, uv[idx[3 * f + 1]].y};
            const P2 c {uv[idx[3 * f + 2]].x, uv[idx[3 * f + 2]].y};
            const double area = cross2(a, b, c);
            const int s = area > 1e-12 ? 1 : (area < -1e-12 ? -1 : 0);
            if (s == 0 || (sign != 0 && s != sign))
                return false;
            sign = s;
        }
        return build(faces, out, [&](uint32_t vertex) {
            const Math::Vector2& h = uv[vertex];
            return P2 {sign < 0 ? -double(h.x) : double(h.x), double(h.y)};
        });
    }

private:
    template<typename Project>
    bool build(const std::vector<uint32_t>& faces, Chart& out, Project&& project) const
    {
        const auto& idx = *m_in.indices;
        out = Chart {};
        out.faces = faces;
        std::unordered_map<uint32_t, uint32_t> local;
        std::vector<P2> uvs;
        std::vector<std::array<P2, 3>> tris;
        tris.reserve(faces.size());
        double area3 = 0.0, area2 = 0.0;
        for (uint32_t f : faces) {
            std::array<P2, 3> tri;
            for (int k = 0; k < 3; ++k) {
                const uint32_t vertex = idx[3 * f + k];
                auto [it, inserted] = local.emplace(vertex, static_cast<uint32_t>(out.vertices.size()));
                if (inserted) {
                    out.vertices.push_back(vertex);
                    uvs.push_back(project(vertex));
                }
                out.corners.push_back(it->second);
                tri[k] = uvs[it->second];
            }
            const double a = cross2(tri[0], tri[1], tri[2]);
            if (!(a > 0.0))
                return false;
            area2 += 0.5 * a;
            area3 += m_faceAreas[f];
            tris.push_back(tri);
        }
        if (tris.size() > 1 && overlapping(tris))
            return false;
        // Uniform scale so chart area equals surface area: texel density then
        // measures the surface, whatever the flattening shrank.
        const double s = area2 > 0.0 ? std::sqrt(area3 / area2) : 1.0;
        for (P2& p : uvs)
            p = {p.u * s, p.v * s};
        orient(uvs, out.width, out.height);
        out.uvs.reserve(uvs.size());
        for (const P2& p : uvs)
            out.uvs.emplace_back(static_cast<float>(p.u), static_cast<float>(p.v));
        return true;
    }

    const ChartInput& m_in;
    const std::vector<D3>& m_faceNormals;
    const std::vector<double>& m_faceAreas;
};

} // namespace

std::vector<Chart> computeCharts(const ChartInput& input)
{
    const auto& positions = *input.positions;
    const auto& indices = *input.indices;
    const uint32_t faceCount = static_cast<uint32_t>(indices.size() / 3);

    std::vector<D3> faceNormals(faceCount);
    std::vector<double> faceAreas(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f) {
        const D3 p0 = toD3(positions[indices[3 * f]]);
        const D3 n = cross(sub(toD3(positions[indices[3 * f + 1]]), p0), sub(toD3(positions[indices[3 * f + 2]]), p0));
        const double len = length(n);
        faceAreas[f] = 0.5 * len;
        faceNormals[f] = len > 0.0 ? scaled(n, 1.0 / len) : D3 {0, 1, 0};
    }

    std::vector<uint32_t> canonical(positions.size());
    std::iota(canonical.begin(), canonical.end(), 0u);
    if (!input.uvHint)
        weldColocated(positions, canonical);
    const auto neighbours = buildNeighbours(indices, canonical);

    ChartBuilder builder(input, faceNormals, faceAreas);
    std::vector<Chart> charts;
    std::vector<uint8_t> assigned(faceCount, 0);
    std::vector<uint32_t> queue;

    // A face set that folds is halved along its growth order (the first half
    // stays connected) until each piece lies flat.
    std::function<void(const std::vector<uint32_t>&)> addSplit = [&](const std::vector<uint32_t>& faces) {
        Chart chart;
        if (builder.fromProjection(faces, faceNormals[faces.front()], chart)) {
            charts.push_back(std::move(chart));
            return;
        }
        if (faces.size() == 1)
            return;
        const auto middle = faces.begin() + static_cast<std::ptrdiff_t>(faces.size() / 2);
        addSplit(std::vector<uint32_t>(faces.begin(), middle));
        addSplit(std::vector<uint32_t>(middle, faces.end()));
    };

    if (input.uvHint) {
        // Charts along the hint's seams: faces joined through shared vertices.
        for (uint32_t seed = 0; seed < faceCount; ++seed) {
            if (assigned[seed])
                continue;
            std::vector<uint32_t> faces {seed};
            assigned[seed] = 1;
            for (size_t head = 0; head < faces.size(); ++head) {
                for (int32_t g : neighbours[faces[head]]) {
                    if (g >= 0 && !assigned[g]) {
                        assigned[g] = 1;
                        faces.push_back(static_cast<uint32_t>(g));
                    }
                }
            }
            std::sort(faces.begin(), faces.end());
            Chart chart;
            if (builder.fromHint(faces, chart)) {
                charts.push_back(std::move(chart));
            } else {
                for (uint32_t f : faces)
                    assigned[f] = 0; // flattened below instead
            }
        }
    }

    // Grows a chart from `seed` over neighbours in state `open`, marking them taken.
    auto grow = [&](uint32_t seed, uint8_t open, auto&& accept) {
        std::vector<uint32_t> faces {seed};
        assigned[seed] = 1;
        for (size_t head = 0; head < faces.size(); ++head) {
            const uint32_t f = faces[head];
            for (int32_t g : neighbours[f]) {
                if (g < 0 || assigned[g] != open)
                    continue;
                if (accept(faceNormals[g], faceNormals[f])) {
                    assigned[g] = 1;
                    faces.push_back(static_cast<uint32_t>(g));
                }
            }
        }
        return faces;
    };
    // Projects along the area-weighted mean normal when every face faces it well.
    auto flatten = [&](const std::vector<uint32_t>& faces, const D3& fallbackAxis, Chart& chart) {
        D3 mean {};
        for (uint32_t f : faces)
            mean = {mean.x + faceNormals[f].x * faceAreas[f], mean.y + faceNormals[f].y * faceAreas[f],
                mean.z + faceNormals[f].z * faceAreas[f]};
        D3 projectionAxis = fallbackAxis;
        const double meanLength = length(mean);
        if (meanLength > 1e-12) {
            const D3 m = scaled(mean, 1.0 / meanLength);
            bool facing = true;
            for (uint32_t f : faces)
                facing = facing && dot(faceNormals[f], m) >= 0.25;
            if (facing)
                projectionAxis = m;
        }
        return builder.fromProjection(faces, projectionAxis, chart);
    };

    // First pass: connected faces that face the same box side, few charts that
    // pack well. Where such a chart folds over itself, its faces wait for the
    // second pass (state 2).
    for (uint32_t seed = 0; seed < faceCount; ++seed) {
        if (assigned[seed])
            continue;
        const int side = boxSide(faceNormals[seed]);
        const std::vector<uint32_t> faces = grow(seed, 0, [&](const D3& n, const D3& from) {
            return boxSide(n) == side && dot(n, from) >= kNeighbourCos;
        });
        Chart chart;
        if (flatten(faces, faceNormals[seed], chart)) {
            charts.push_back(std::move(chart));
        } else {
            for (uint32_t f : faces)
                assigned[f] = 2;
        }
    }
    // Second pass: charts within a cone around their seed's normal, else single faces.
    for (uint32_t seed = 0; seed < faceCount; ++seed) {
        if (assigned[seed] != 2)
            continue;
        const D3 axis = faceNormals[seed];
        const std::vector<uint32_t> faces = grow(seed, 2, [&](const D3& n, const D3& from) {
            return dot(n, axis) >= kChartConeCos && dot(n, from) >= kNeighbourCos;
        });
        Chart chart;
        if (flatten(faces, axis, chart))
            charts.push_back(std::move(chart));
        else
            addSplit(faces);
    }
    return charts;
}

namespace {

struct Rect {
    uint32_t chart;
    int64_t w, h;
};

class Skyline {
public:
    Skyline(int64_t width, int64_t height)
        : m_width(width)
        , m_height(height)
        , m_segments {{0, 0, width}}
    {
    }

    /// Empties the page, keeping its buffers.
    void reset(int64_t width, int64_t height)
    {
        m_width = width;
        m_height = height;
        m_segments.assign(1, {0, 0, width});
    }

    /// Lowest top edge, then leftmost x, where a w x h rectangle fits; false when none.
    bool find(int64_t w, int64_t h, int64_t& outX, int64_t& outY) const
    {
        bool found = false;
        int64_t bestTop = 0, bestX = 0;
        for (size_t i = 0; i < m_segments.size(); ++i) {
            const int64_t x = m_segments[i].x;
            if (x + w > m_width)
                break;
            int64_t y = 0, left = w;
            for (size_t j = i; left > 0 && j < m_segments.size(); ++j) {
                y = std::max(y, m_segments[j].y);
                left -= m_segments[j].w;
            }
            if (y + h > m_height)
                continue;
            if (!found || y + h < bestTop || (y + h == bestTop && x < bestX)) {
                found = true;
                bestTop = y + h;
                bestX = x;
                outX = x;
                outY = y;
            }
        }
        return found;
    }

    void place(int64_t x, int64_t y, int64_t w, int64_t h)
    {
        // The segments cover the page without gaps and no two neighbours share a height, so only the
        // covered run changes: it becomes the rectangle's top, between what is left of its end segments,
        // and the top joins a neighbour of the same height.
        const size_t count = m_segments.size();
        size_t first = 0;
        while (first < count && m_segments[first].x + m_segments[first].w <= x)
            ++first;
        size_t last = first;
        while (last < count && m_segments[last].x < x + w)
            ++last;
        m_next.clear();
        if (first < last && m_segments[first].x < x)
            m_next.push_back({m_segments[first].x, m_segments[first].y, x - m_segments[first].x});
        const size_t top = m_next.size();
        m_next.push_back({x, y + h, w});
        if (first < last) {
            const Segment& end = m_segments[last - 1];
            if (end.x + end.w > x + w)
                m_next.push_back({x + w, end.y, end.x + end.w - (x + w)});
        }
        m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(first),
            m_segments.begin() + static_cast<std::ptrdiff_t>(last));
        m_segments.insert(m_segments.begin() + static_cast<std::ptrdiff_t>(first), m_next.begin(), m_next.end());
        size_t at = first + top;
        if (at + 1 < m_segments.size() && m_segments[at + 1].y == m_segments[at].y) {
            m_segments[at].w += m_segments[at + 1].w;
            m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(at + 1));
        }
        if (at > 0 && m_segments[at - 1].y == m_segments[at].y) {
            m_segments[at - 1].w += m_segments[at].w;
            m_segments.erase(m_segments.begin() + static_cast<std::ptrdiff_t>(at));
        }
    }

private:
    struct Segment {
        int64_t x, y, w;
    };
    int64_t m_width;
    int64_t m_height;
    std::vector<Segment> m_segments;
    std::vector<Segment> m_next;
};

int64_t roundUp4(int64_t v)
{
    // A mask for the sizes that occur (never negative); the division keeps its rounding otherwise.
    return v >= 0 ? (v + 3) & ~int64_t(3) : (v + 3) / 4 * 4;
}

} // namespace

namespace {

/// The texel rectangles of the charts at the options' density, padding and block alignment: everything
/// the packing reads. `tooLarge` when one exceeds an empty page; `largest` is the largest side without padding.
struct SizedCharts {
    std::vector<Rect> rects;
    bool tooLarge = false;
    int64_t largest = 0;
};

void sizeCharts(const std::vector<Chart>& charts, const PackOptions& options, SizedCharts& out)
{
    const int64_t padding = options.padding;
    // The trailing padding of a chart may hang over the page's far edges.
    const int64_t pageExtent = int64_t(options.resolution) + padding;
    out.rects.clear();
    out.rects.reserve(charts.size());
    out.tooLarge = false;
    out.largest = 0;
    for (uint32_t i = 0; i < charts.size(); ++i) {
        auto side = [&](double extent) {
            const double scaled = extent * options.density;
            int64_t v = 0;
            if (scaled > -1e12 && scaled < 1e12) {
                // The ceiling through the integer part, exact below 2^53: the search sizes every chart
                // at every density it tries, and a library call per side costs more than the packing.
                const int64_t whole = static_cast<int64_t>(scaled);
                v = whole + (scaled > static_cast<double>(whole) ? 1 : 0);
            } else {
                v = static_cast<int64_t>(std::min(std::ceil(scaled), 1e12));
            }
            v += 1 + padding;
            return options.blockAlign ? roundUp4(v) : v;
        };
        const Rect r {i, side(charts[i].width), side(charts[i].height)};
        out.tooLarge = out.tooLarge || std::max(r.w, r.h) > pageExtent;
        out.largest = std::max(out.largest, std::max(r.w, r.h) - padding);
        out.rects.push_back(r);
    }
}

/// Pages of earlier packings, emptied and used again: a density search packs many times.
struct PageScratch {
    std::vector<Skyline> pages;
    size_t used = 0;

    Skyline& open(int64_t extent)
    {
        if (used == pages.size())
            pages.emplace_back(extent, extent);
        else
            pages[used].reset(extent, extent);
        return pages[used++];
    }
};

/// What the density search keeps between its steps, reused from search to search.
struct DensitySearchScratch {
    std::vector<int64_t> askedSides;
    std::vector<uint8_t> answers;
    std::vector<Placement> placements;
    PageScratch pages;
    SizedCharts sized;
    std::vector<int64_t> sides;
    PackResult trial;

    /// Gives back the memory of an unusually large search instead of keeping it for the thread's life.
    void trim()
    {
        constexpr size_t kKeep = 4096;
        if (askedSides.capacity() > kKeep || placements.capacity() > kKeep || sides.capacity() > kKeep
            || trial.placements.capacity() > kKeep || sized.rects.capacity() > kKeep)
            *this = DensitySearchScratch {};
    }
};

/// Packs sized charts (sorted here) on skyline pages. With `onePage`, gives up as soon as a second page
/// would open; the answer is then only whether everything fits one page. Fills `result` when given.
bool packSized(std::vector<Rect>& rects, const PackOptions& options, bool onePage, PackResult* result, PageScratch& scratch)
{
    const int64_t pageExtent = int64_t(options.resolution) + options.padding;
    std::sort(rects.begin(), rects.end(), [](const Rect& a, const Rect& b) {
        if (a.h != b.h)
            return a.h > b.h;
        if (a.w != b.w)
            return a.w > b.w;
        return a.chart < b.chart;
    });

    scratch.used = 0;
    const std::vector<Skyline>& pages = scratch.pages;
    if (result)
        result->placements.assign(rects.size(), Placement {});
    for (const Rect& r : rects) {
        struct Candidate {
            bool found = false;
            size_t page = 0;
            int64_t x = 0, y = 0, top = 0;
            bool rotated = false;
        } best;
        for (size_t p = 0; p < scratch.used; ++p) {
            for (int turn = 0; turn < 2; ++turn) {
                const int64_t w = turn ? r.h : r.w, h = turn ? r.w : r.h;
                int64_t x = 0, y = 0;
                if (!pages[p].find(w, h, x, y))
                    continue;
                if (!best.found || (best.page == p && (y + h < best.top || (y + h == best.top && x < best.x)))) {
                    best = {true, p, x, y, y + h, turn == 1};
                } else if (options.bruteForce && best.page != p && y + h < best.top) {
                    best = {true, p, x, y, y + h, turn == 1};
                }
            }
            if (best.found && !options.bruteForce)
                break;
        }
        if (!best.found) {
            if (onePage && scratch.used != 0)
                return false;
            Skyline& page = scratch.open(pageExtent);
            best.page = scratch.used - 1;
            best.rotated = false;
            if (!page.find(r.w, r.h, best.x, best.y))
                return false;
        }
        const int64_t w = best.rotated ? r.h : r.w, h = best.rotated ? r.w : r.h;
        scratch.pages[best.page].place(best.x, best.y, w, h);
        if (result)
            result->placements[r.chart] = {static_cast<uint32_t>(best.page), static_cast<double>(best.x),
                static_cast<double>(best.y), best.rotated};
    }
    if (result) {
        result->packed = true;
        result->pageCount = static_cast<uint32_t>(scratch.used);
        result->width = result->height = options.resolution;
    }
    return scratch.used == 1;
}

} // namespace

PackResult packCharts(const std::vector<Chart>& charts, const PackOptions& options)
{
    PackResult result;
    if (!(options.density > 0.0) || !std::isfinite(options.density))
        return result;
    SizedCharts sized;
    sizeCharts(charts, options, sized);
    if (sized.tooLarge) {
        result.width = result.height = static_cast<uint32_t>(std::min<int64_t>(sized.largest, UINT32_MAX));
        return result;
    }
    PageScratch scratch;
    packSized(sized.rects, options, false, &result, scratch);
    return result;
}

double estimateDensity(const std::vector<Chart>& charts, const PackOptions& options, PackResult* packed)
{
    double area = 0.0;
    for (const Chart& c : charts)
        area += c.width * c.height;
    const double page = double(options.resolution) * double(options.resolution);
    // Whether the charts fit one page depends only on their texel rectangles, and neighbouring densities
    // of the bisection mostly round to the same rectangles: those are answered from what was packed.
    // Every rectangle set has one width and height per chart: the sets asked about so far lie end to end,
    // and so do the placements of each set packed (only those of sets that fitted are read): the caller
    // packs at the chosen density next. The buffers are kept per thread: a layout searches many times.
    thread_local DensitySearchScratch buffers;
    struct Trim {
        DensitySearchScratch& buffers;
        ~Trim() { buffers.trim(); }
    } trimOnReturn {buffers};
    std::vector<int64_t>& askedSides = buffers.askedSides;
    std::vector<uint8_t>& answers = buffers.answers;
    std::vector<Placement>& fitted = buffers.placements;
    PageScratch& scratch = buffers.pages;
    SizedCharts& sized = buffers.sized;
    std::vector<int64_t>& sides = buffers.sides;
    PackResult& trial = buffers.trial;
    askedSides.clear();
    answers.clear();
    fitted.clear();
    const size_t chartCount = charts.size();
    // The answer the last call of `fits` took, when that call packed or remembered a set.
    size_t lastAnswer = SIZE_MAX;
    auto fits = [&](double density) {
        lastAnswer = SIZE_MAX;
        if (!(density > 0.0) || !std::isfinite(density))
            return false;
        PackOptions o = options;
        o.density = density;
        sizeCharts(charts, o, sized);
        if (sized.tooLarge)
            return false;
        // Rectangles that together exceed the page cannot share it.
        const double pageExtent = double(options.resolution) + double(options.padding);
        double covered = 0.0;
        for (const Rect& r : sized.rects)
            covered += double(r.w) * double(r.h);
        if (covered > pageExtent * pageExtent)
            return false;
        sides.clear();
        for (const Rect& r : sized.rects)
            sides.insert(sides.end(), {r.w, r.h});
        for (size_t a = 0; a < answers.size(); ++a)
            if (std::equal(sides.begin(), sides.end(), askedSides.begin() + static_cast<std::ptrdiff_t>(a * sides.size()))) {
                lastAnswer = a;
                return answers[a] != 0;
            }
        const bool fit = packSized(sized.rects, o, true, packed ? &trial : nullptr, scratch);
        askedSides.insert(askedSides.end(), sides.begin(), sides.end());
        answers.push_back(fit ? 1 : 0);
        if (packed) {
            trial.placements.resize(chartCount);
            fitted.insert(fitted.end(), trial.placements.begin(), trial.placements.end());
        }
        lastAnswer = answers.size() - 1;
        return fit;
    };
    // One page at the chosen density, as packing there gives it: a set that fitted never opened a second
    // page, so packing it without the one-page limit places every chart the same way.
    auto chosen = [&](double density, size_t answer) {
        if (packed && answer != SIZE_MAX && answers[answer]) {
            packed->packed = true;
            packed->pageCount = 1;
            packed->width = packed->height = options.resolution;
            const auto first = fitted.begin() + static_cast<std::ptrdiff_t>(answer * chartCount);
            packed->placements.assign(first, first + static_cast<std::ptrdiff_t>(chartCount));
        }
        return density;
    };
    double high = area > 0.0 ? std::sqrt(page / area) : 1.0;
    if (fits(high))
        return chosen(high, lastAnswer);
    double low = high * 0.5;
    int halvings = 0;
    while (!fits(low)) {
        if (++halvings > 40)
            return low;
        high = low;
        low *= 0.5;
    }
    size_t lowAnswer = lastAnswer;
    for (int i = 0; i < 14 && high - low > low * 1e-3; ++i) {
        const double mid = 0.5 * (low + high);
        if (fits(mid)) {
            low = mid;
            lowAnswer = lastAnswer;
        } else {
            high = mid;
        }
    }
    return chosen(low, lowAnswer);
}

bool trianglesOverlap(const std::vector<Math::Vector2>& corners)
{
    std::vector<std::array<P2, 3>> tris(corners.size() / 3);
    for (size_t i = 0; i < tris.size(); ++i)
        for (int k = 0; k < 3; ++k)
            tris[i][k] = {corners[3 * i + k].x, corners[3 * i + k].y};
    return overlapping(tris);
}

} // namespace Solvarin::LightmapCharts
