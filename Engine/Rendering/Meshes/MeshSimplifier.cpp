#include "Rendering/Meshes/MeshSimplifier.h"

#include "Rendering/Meshes/Mesh.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <numeric>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <utility>

namespace Solvarin {

MeshSimplifyRequest MeshSimplifyRequest::forVertices(const std::vector<Vertex>& vertices,
    const uint32_t* indices, size_t indexCount, const std::vector<float>& attributes, const float* weights,
    size_t attributeCount)
{
    MeshSimplifyRequest request;
    request.indices = indices;
    request.indexCount = indexCount;
    request.positions = vertices.empty() ? nullptr : &vertices[0].position.x;
    request.vertexCount = vertices.size();
    request.positionStride = sizeof(Vertex);
    request.attributes = attributes.data();
    request.attributeStride = attributeCount * sizeof(float);
    request.attributeWeights = weights;
    request.attributeCount = attributeCount;
    return request;
}

namespace MeshSimplifier {
namespace {

constexpr uint32_t kNoVertex = 0xffffffffu;
// Edge quadrics keep open borders and UV seams in place; a seam edge is met
// from both of its sides, so each side adds half.
constexpr double kBorderEdgeWeight = 10.0;
constexpr double kSeamEdgeWeight = 0.5;
// A pass stops past this multiple of the cost at which it would meet its goal,
// so cheap collapses elsewhere wait for the next pass instead of costly ones now.
constexpr double kPassErrorSlack = 1.5;

struct Vec3d {
    double x = 0.0, y = 0.0, z = 0.0;
};
Vec3d operator-(Vec3d a, Vec3d b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3d operator+(Vec3d a, Vec3d b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3d operator*(Vec3d a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
double dot(Vec3d a, Vec3d b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec3d cross(Vec3d a, Vec3d b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

/// Symmetric 4x4 quadric of planes g.p + d: sum of weight * (g.p + d)^2.
struct Quadric {
    double a00 = 0, a11 = 0, a22 = 0, a01 = 0, a02 = 0, a12 = 0, b0 = 0, b1 = 0, b2 = 0, c = 0;
    /// Sum of the triangle areas the quadric holds; errors are their mean.
    double w = 0;

    void addPlane(Vec3d g, double d, double weight)
    {
        a00 += weight * g.x * g.x;
        a11 += weight * g.y * g.y;
        a22 += weight * g.z * g.z;
        a01 += weight * g.x * g.y;
        a02 += weight * g.x * g.z;
        a12 += weight * g.y * g.z;
        b0 += weight * g.x * d;
        b1 += weight * g.y * d;
        b2 += weight * g.z * d;
        c += weight * d * d;
    }
    void add(const Quadric& q)
    {
        a00 += q.a00, a11 += q.a11, a22 += q.a22, a01 += q.a01, a02 += q.a02, a12 += q.a12;
        b0 += q.b0, b1 += q.b1, b2 += q.b2, c += q.c, w += q.w;
    }
    double eval(Vec3d p) const
    {
        const double quadratic = a00 * p.x * p.x + a11 * p.y * p.y + a22 * p.z * p.z
            + 2.0 * (a01 * p.x * p.y + a02 * p.x * p.z + a12 * p.y * p.z);
        return quadratic + 2.0 * (b0 * p.x + b1 * p.y + b2 * p.z) + c;
    }
};

enum class Kind : uint8_t { Manifold, Border, Seam, Complex, Locked };

// Corner lists longer than this are searched in a sorted copy of their keys, so a
// position shared by many triangles (the hub of a fan) costs a few steps a lookup.
constexpr uint32_t kScanLimit = 16;

/// Outgoing half-edges per vertex of a triangle list: for every corner, the
/// next and the previous vertex of its triangle, optionally through a map.
/// Lookups go by key: the vertex itself, or its entry in a key map.
struct Adjacency {
    std::vector<uint32_t> offsets;
    // Kept only with corners.
    std::vector<uint32_t> next;
    std::vector<uint32_t> prev;
    // The keys of next and previous (previous only with corners), sorted for
    // vertices of more than kScanLimit corners.
    std::vector<uint32_t> nextKeys;
    std::vector<uint32_t> prevKeys;
    // Slots looked at, for the work bound.
    uint64_t* steps = nullptr;

    void build(const std::vector<uint32_t>& triangles, size_t vertexCount, const uint32_t* map,
        const uint32_t* keyMap, bool corners)
    {
        offsets.assign(vertexCount + 1, 0);
        auto id = [&](uint32_t v) { return map ? map[v] : v; };
        auto key = [&](uint32_t v) { return keyMap ? keyMap[v] : v; };
        for (uint32_t v : triangles)
            ++offsets[id(v) + 1];
        std::partial_sum(offsets.begin(), offsets.end(), offsets.begin());
        const size_t slots = triangles.size();
        next.resize(corners ? slots : 0);
        prev.resize(corners ? slots : 0);
        nextKeys.resize(slots);
        prevKeys.resize(corners ? slots : 0);
        fill.assign(offsets.begin(), offsets.end() - 1);
        for (size_t t = 0; t < triangles.size(); t += 3)
            for (int k = 0; k < 3; ++k) {
                const uint32_t slot = fill[id(triangles[t + k])]++;
                const uint32_t n = id(triangles[t + (k + 1) % 3]);
                nextKeys[slot] = key(n);
                if (corners) {
                    const uint32_t p = id(triangles[t + (k + 2) % 3]);
                    next[slot] = n, prev[slot] = p;
                    prevKeys[slot] = key(p);
                }
            }
        for (size_t v = 0; v < vertexCount; ++v) {
            const uint32_t begin = offsets[v], end = offsets[v + 1];
            if (end - begin <= kScanLimit)
                continue;
            std::sort(nextKeys.begin() + begin, nextKeys.begin() + end);
            if (corners)
                std::sort(prevKeys.begin() + begin, prevKeys.begin() + end);
        }
    }
    uint32_t degree(uint32_t v) const { return offsets[v + 1] - offsets[v]; }
    /// Whether a corner of v has a next (or previous) vertex of that key.
    bool hasNext(uint32_t v, uint32_t key) const { return find(nextKeys, v, key); }
    bool hasPrev(uint32_t v, uint32_t key) const { return find(prevKeys, v, key); }

private:
    bool find(const std::vector<uint32_t>& keys, uint32_t v, uint32_t key) const
    {
        const uint32_t begin = offsets[v], end = offsets[v + 1];
        if (end - begin > kScanLimit) {
            *steps += 32 - __builtin_clz(end - begin);
            return std::binary_search(keys.begin() + begin, keys.begin() + end, key);
        }
        *steps += end - begin;
        for (uint32_t s = begin; s < end; ++s)
            if (keys[s] == key)
                return true;
        return false;
    }
    std::vector<uint32_t> fill;
};

struct Collapse {
    uint32_t from = kNoVertex, to = kNoVertex;
    // The other side of a seam, collapsed with it.
    uint32_t seamFrom = kNoVertex, seamTo = kNoVertex;
    double cost = 0.0;
};

/// Every array of one call, kept in a Scratch for the next call to reuse.
struct Buffers {
    std::vector<uint32_t> same, attributeIndex, original, weld, wedge, attributeSlot, triangles, order, collapseRemap,
        found, local, table, openOut, openIn;
    std::vector<uint64_t> keys, keyScratch;
    std::vector<Vec3d> positions;
    std::vector<double> firsts, attributes, gradients, triangleGradients;
    std::vector<Kind> kinds;
    std::vector<Quadric> positionQuadrics, attributeQuadrics;
    std::vector<uint8_t> edgeFlags, touched, outCount, inCount, border;
    Adjacency adjacency, weldedAdjacency;
    std::vector<Collapse> collapses, previous;
};

Buffers* buffersOf(const MeshSimplifyRequest& request, std::unique_ptr<Buffers>& own)
{
    if (!request.scratch) {
        own = std::make_unique<Buffers>();
        return own.get();
    }
    if (!request.scratch->buffers)
        request.scratch->buffers = std::make_shared<Buffers>();
    return static_cast<Buffers*>(request.scratch->buffers.get());
}

class Simplifier {
public:
    explicit Simplifier(const MeshSimplifyRequest& request)
        : m_request(request)
        , m_b(*buffersOf(request, m_own))
    {
    }

    MeshSimplifyResult run();

private:
    void gatherVertices();
    void gatherAttributes();
    void buildAdjacency();
    void classify();
    void buildQuadrics();
    bool open(uint32_t a, uint32_t b) const;
    bool findSeamPartner(uint32_t from, uint32_t to, uint32_t& seamFrom, uint32_t& seamTo) const;
    /// Whether from may move onto to, and the cost in position alone.
    bool consider(uint32_t from, uint32_t to, bool openEdge, bool weldedOpen, Collapse& collapse) const;
    void addAttributeError(Collapse& collapse) const;
    /// into += add over one vertex's 4 * m_attributeCount gradient terms.
    void addGradients(double* into, const double* add) const
    {
        const size_t count = m_attributeCount * 4;
        size_t k = 0;
#ifdef __SSE2__
        for (; k < count; k += 2)
            _mm_storeu_pd(into + k, _mm_add_pd(_mm_loadu_pd(into + k), _mm_loadu_pd(add + k)));
#endif
        for (; k < count; ++k)
            into[k] += add[k];
    }
    double attributeError(uint32_t vertex, Vec3d p, uint32_t target) const;
    bool flips(uint32_t from, uint32_t to, const std::vector<uint32_t>& collapseRemap) const;
    void collectCollapses(std::vector<Collapse>& collapses, const std::vector<Collapse>& previous);
    const std::vector<uint32_t>& sortedOrder();
    size_t collapsePass(const std::vector<Collapse>& collapses);

    const MeshSimplifyRequest& m_request;
    std::unique_ptr<Buffers> m_own;
    Buffers& m_b;
    // The attributes that vary over the vertices used, by their request index; one that is the
    // same finite value at every vertex adds nothing to any error, so it is left out.
    std::vector<uint32_t>& m_attributeIndex = m_b.attributeIndex;
    size_t m_attributeCount = 0;
    // Local vertices are the ones the indices name, in order of first use.
    std::vector<uint32_t>& m_original = m_b.original;
    std::vector<Vec3d>& m_positions = m_b.positions; // scaled to the unit extent
    std::vector<double>& m_attributes = m_b.attributes; // weighted
    std::vector<uint32_t>& m_weld = m_b.weld; // first local vertex at the same position
    std::vector<uint32_t>& m_wedge = m_b.wedge; // ring of local vertices at the same position
    std::vector<Kind>& m_kinds = m_b.kinds;
    std::vector<Quadric>& m_positionQuadrics = m_b.positionQuadrics; // by welded vertex
    // Attribute quadrics only for the vertices whose collapses are weighed:
    // the movable ones and the other sides of seams.
    std::vector<uint32_t>& m_attributeSlot = m_b.attributeSlot; // by vertex, kNoVertex for none
    std::vector<Quadric>& m_attributeQuadrics = m_b.attributeQuadrics; // by slot
    std::vector<double>& m_gradients = m_b.gradients; // by slot and attribute: sum of area * (g, d)
    std::vector<uint32_t>& m_triangles = m_b.triangles;
    Adjacency& m_adjacency = m_b.adjacency;
    Adjacency& m_weldedAdjacency = m_b.weldedAdjacency;
    // No two local vertices share a position: the welded adjacency is the local one.
    bool m_weldIsIdentity = false;
    const Adjacency& welded() const { return m_weldIsIdentity ? m_adjacency : m_weldedAdjacency; }
    double m_limit = 0.0;
    bool m_anyMovable = false;
    float m_limitKey = 0.0f; // m_limit as the collapses' sort key rounds it
    double m_error = 0.0;
    mutable uint64_t m_steps = 0;
    // Per half-edge of the source triangles, from classify() for buildQuadrics().
    static constexpr uint8_t kOpenEdge = 1, kWeldedOpenEdge = 2;
    std::vector<uint8_t>& m_edgeFlags = m_b.edgeFlags;
    // Buffers of the passes, kept between them.
    std::vector<uint64_t>& m_keys = m_b.keys; // sort key above, collapse index below
    std::vector<uint64_t>& m_keyScratch = m_b.keyScratch;
    std::vector<uint32_t>& m_order = m_b.order;
    std::vector<uint32_t>& m_collapseRemap = m_b.collapseRemap;
    std::vector<uint8_t>& m_touched = m_b.touched;
    // Per half-edge of m_triangles: what the last pass found for it, while neither welded end has
    // changed since (its index in that pass's collapses, or kNoCollapse), else kNotFound.
    static constexpr uint32_t kNotFound = 0xffffffffu, kNoCollapse = 0xfffffffeu;
    std::vector<uint32_t>& m_found = m_b.found;
};

void Simplifier::buildAdjacency()
{
    const size_t n = m_original.size();
    m_adjacency.steps = m_weldedAdjacency.steps = &m_steps;
    m_adjacency.build(m_triangles, n, nullptr, m_weld.data(), true);
    if (!m_weldIsIdentity)
        m_weldedAdjacency.build(m_triangles, n, m_weld.data(), nullptr, false);
}

void Simplifier::gatherVertices()
{
    const MeshSimplifyRequest& r = m_request;
    std::vector<uint32_t>& local = m_b.local;
    local.assign(r.vertexCount, kNoVertex);
    m_original.clear();
    m_triangles.clear();
    m_triangles.reserve(r.indexCount);
    for (size_t i = 0; i < r.indexCount; ++i) {
        const uint32_t v = r.indices[i];
        if (local[v] == kNoVertex) {
            local[v] = static_cast<uint32_t>(m_original.size());
            m_original.push_back(v);
        }
        m_triangles.push_back(local[v]);
    }
    auto position = [&](size_t v) {
        return reinterpret_cast<const float*>(
            reinterpret_cast<const char*>(r.positions) + v * r.positionStride);
    };
    // The extent is over every vertex, so ranges of one mesh share one scale.
    float lo[3] = {HUGE_VALF, HUGE_VALF, HUGE_VALF}, hi[3] = {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF};
    for (size_t v = 0; v < r.vertexCount; ++v)
        for (int k = 0; k < 3; ++k) {
            lo[k] = std::min(lo[k], position(v)[k]);
            hi[k] = std::max(hi[k], position(v)[k]);
        }
    const double extent
        = std::max({double(hi[0]) - lo[0], double(hi[1]) - lo[1], double(hi[2]) - lo[2], 0.0});
    const double scale = extent > 0.0 ? 1.0 / extent : 0.0;

    const size_t n = m_original.size();
    m_positions.resize(n);
    m_weld.resize(n);
    m_wedge.resize(n);
    // The first local vertex at each position (bit for bit), by open addressing.
    size_t capacity = 16;
    while (capacity < 2 * n)
        capacity *= 2;
    std::vector<uint32_t>& table = m_b.table;
    table.assign(capacity, kNoVertex);
    m_weldIsIdentity = true;
    const int shift = 64 - __builtin_ctzll(capacity);
    for (uint32_t v = 0; v < n; ++v) {
        const float* p = position(m_original[v]);
        uint32_t bits[3];
        std::memcpy(bits, p, sizeof bits);
        const uint64_t hash = (uint64_t(bits[0]) * 0x9E3779B97F4A7C15ull) ^ (uint64_t(bits[1]) * 0xC2B2AE3D27D4EB4Full)
            ^ (uint64_t(bits[2]) * 0x165667B19E3779F9ull);
        size_t slot = size_t((hash * 0xD6E8FEB86659FD93ull) >> shift);
        uint32_t first = kNoVertex;
        while (true) {
            const uint32_t held = table[slot];
            if (held == kNoVertex) {
                table[slot] = first = v;
                break;
            }
            if (std::memcmp(position(m_original[held]), bits, sizeof bits) == 0) {
                first = held;
                break;
            }
            slot = (slot + 1) & (capacity - 1);
        }
        m_weld[v] = first;
        m_weldIsIdentity = m_weldIsIdentity && first == v;
        m_wedge[v] = v;
        if (first != v) {
            m_wedge[v] = m_wedge[first];
            m_wedge[first] = v;
        }
        m_positions[v] = Vec3d {
            (double(p[0]) - lo[0]) * scale, (double(p[1]) - lo[1]) * scale, (double(p[2]) - lo[2]) * scale};
    }

    // Triangles already degenerate in position take no part.
    size_t kept = 0;
    for (size_t t = 0; t < m_triangles.size(); t += 3) {
        const uint32_t a = m_triangles[t], b = m_triangles[t + 1], c = m_triangles[t + 2];
        if (m_weld[a] == m_weld[b] || m_weld[b] == m_weld[c] || m_weld[a] == m_weld[c])
            continue;
        m_triangles[kept++] = a, m_triangles[kept++] = b, m_triangles[kept++] = c;
    }
    m_triangles.resize(kept);
}

void Simplifier::gatherAttributes()
{
    const MeshSimplifyRequest& r = m_request;
    const size_t n = m_original.size();
    m_attributeIndex.clear();
    auto attributes = [&](uint32_t v) {
        return reinterpret_cast<const float*>(
            reinterpret_cast<const char*>(r.attributes) + m_original[v] * r.attributeStride);
    };
    // Vertex by vertex, so the array is read front to back; `same` holds the ones not yet seen to vary.
    const size_t requested = r.attributes && r.attributeWeights && n > 0 ? r.attributeCount : 0;
    std::vector<uint32_t>& same = m_b.same;
    std::vector<double>& firsts = m_b.firsts;
    same.clear();
    firsts.resize(requested);
    for (uint32_t k = 0; k < requested; ++k) {
        firsts[k] = double(attributes(0)[k]) * r.attributeWeights[k];
        if (std::isfinite(firsts[k]))
            same.push_back(k);
    }
    for (uint32_t v = 1; v < n && !same.empty(); ++v) {
        const float* a = attributes(v);
        same.erase(std::remove_if(same.begin(), same.end(),
                       [&](uint32_t k) { return double(a[k]) * r.attributeWeights[k] != firsts[k]; }),
            same.end());
    }
    for (uint32_t k = 0, next = 0; k < requested; ++k) {
        if (next < same.size() && same[next] == k)
            ++next;
        else
            m_attributeIndex.push_back(k);
    }
    m_attributeCount = m_attributeIndex.size();
    m_attributes.resize(n * m_attributeCount);
    for (uint32_t v = 0; v < n && m_attributeCount; ++v) {
        const float* a = attributes(v);
        for (size_t k = 0; k < m_attributeCount; ++k) {
            const uint32_t index = m_attributeIndex[k];
            m_attributes[v * m_attributeCount + k] = double(a[index]) * r.attributeWeights[index];
        }
    }
}

void Simplifier::classify()
{
    const size_t n = m_original.size();
    buildAdjacency();
    std::vector<uint32_t>&openOut = m_b.openOut, &openIn = m_b.openIn;
    std::vector<uint8_t>&outCount = m_b.outCount, &inCount = m_b.inCount, &border = m_b.border;
    openOut.assign(n, kNoVertex), openIn.assign(n, kNoVertex);
    outCount.assign(n, 0), inCount.assign(n, 0), border.assign(n, 0);
    m_edgeFlags.assign(m_triangles.size(), 0);
    for (size_t t = 0; t < m_triangles.size(); t += 3)
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = m_triangles[t + k], b = m_triangles[t + (k + 1) % 3];
            const bool isOpen = open(a, b), weldedOpen = !welded().hasNext(m_weld[b], m_weld[a]);
            m_edgeFlags[t + k] = uint8_t((isOpen ? kOpenEdge : 0) | (weldedOpen ? kWeldedOpenEdge : 0));
            if (isOpen) {
                outCount[a] = uint8_t(std::min(outCount[a] + 1, 2));
                inCount[b] = uint8_t(std::min(inCount[b] + 1, 2));
                openOut[a] = b;
                openIn[b] = a;
            }
            if (weldedOpen)
                border[m_weld[a]] = border[m_weld[b]] = 1;
        }
    m_kinds.assign(n, Kind::Complex);
    for (uint32_t v = 0; v < n; ++v) {
        const bool onBorder = border[m_weld[v]] != 0;
        const uint32_t other = m_wedge[v];
        Kind kind = Kind::Complex;
        if (other == v) {
            if (outCount[v] == 0 && inCount[v] == 0)
                kind = Kind::Manifold;
            else if (outCount[v] == 1 && inCount[v] == 1 && onBorder)
                kind = Kind::Border;
        } else if (m_wedge[other] == v && !onBorder && outCount[v] == 1 && inCount[v] == 1
            && outCount[other] == 1 && inCount[other] == 1 && m_weld[openOut[v]] == m_weld[openIn[other]]
            && m_weld[openIn[v]] == m_weld[openOut[other]]) {
            kind = Kind::Seam;
        }
        if (m_request.lockBorder && onBorder)
            kind = Kind::Locked;
        m_kinds[v] = kind;
        m_anyMovable = m_anyMovable || kind == Kind::Manifold || kind == Kind::Border || kind == Kind::Seam;
    }
}

void Simplifier::buildQuadrics()
{
    const size_t n = m_original.size();
    const size_t na = m_attributeCount;
    m_positionQuadrics.assign(n, Quadric {});
    m_attributeSlot.assign(n, kNoVertex);
    uint32_t slots = 0;
    for (uint32_t v = 0; v < n && na; ++v) {
        const Kind kind = m_kinds[v];
        if (kind == Kind::Manifold || kind == Kind::Border || kind == Kind::Seam) {
            for (uint32_t w : {v, kind == Kind::Seam ? m_wedge[v] : v})
                if (m_attributeSlot[w] == kNoVertex)
                    m_attributeSlot[w] = slots++;
        }
    }
    m_attributeQuadrics.assign(slots, Quadric {});
    m_gradients.assign(size_t(slots) * na * 4, 0.0);
    m_b.triangleGradients.resize(na * 4);
    for (size_t t = 0; t < m_triangles.size(); t += 3) {
        const uint32_t v[3] = {m_triangles[t], m_triangles[t + 1], m_triangles[t + 2]};
        const Vec3d p0 = m_positions[v[0]];
        const Vec3d e1 = m_positions[v[1]] - p0, e2 = m_positions[v[2]] - p0;
        const Vec3d normal = cross(e1, e2);
        const double doubleArea = std::sqrt(dot(normal, normal));
        if (!(doubleArea > 0.0))
            continue;
        const double area = 0.5 * doubleArea;
        const Vec3d unit = normal * (1.0 / doubleArea);
        // The plane's terms once, added to each corner as they were summed one by one.
        Quadric plane;
        plane.addPlane(unit, -dot(unit, p0), area);
        plane.w = area;
        for (uint32_t corner : v)
            m_positionQuadrics[m_weld[corner]].add(plane);
        for (int k = 0; k < 3; ++k) {
            const uint32_t a = v[k], b = v[(k + 1) % 3];
            if (!(m_edgeFlags[t + k] & kOpenEdge))
                continue;
            const bool weldedOpen = (m_edgeFlags[t + k] & kWeldedOpenEdge) != 0;
            const Vec3d edge = m_positions[b] - m_positions[a];
            Vec3d across = cross(edge, unit);
            const double length = std::sqrt(dot(across, across));
            if (!(length > 0.0))
                continue;
            across = across * (1.0 / length);
            const double weight = dot(edge, edge) * (weldedOpen ? kBorderEdgeWeight : kSeamEdgeWeight);
            const double d = -dot(across, m_positions[a]);
            m_positionQuadrics[m_weld[a]].addPlane(across, d, weight);
            m_positionQuadrics[m_weld[b]].addPlane(across, d, weight);
        }
        const uint32_t slot[3] = {
            na ? m_attributeSlot[v[0]] : kNoVertex, na ? m_attributeSlot[v[1]] : kNoVertex, na ? m_attributeSlot[v[2]] : kNoVertex};
        if (slot[0] == kNoVertex && slot[1] == kNoVertex && slot[2] == kNoVertex)
            continue;
        // Each attribute as a linear function g.p + d over the triangle's plane.
        const double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2);
        const double inverse = 1.0 / (doubleArea * doubleArea);
        Quadric triangle;
        triangle.w = area;
        for (size_t j = 0; j < na; ++j) {
            const double s0 = m_attributes[v[0] * na + j];
            const double ds1 = m_attributes[v[1] * na + j] - s0, ds2 = m_attributes[v[2] * na + j] - s0;
            const double alpha = (d22 * ds1 - d12 * ds2) * inverse, beta = (d11 * ds2 - d12 * ds1) * inverse;
            const Vec3d g = e1 * alpha + e2 * beta;
            const double d = s0 - dot(g, p0);
            triangle.addPlane(g, d, area);
            double* weighted = &m_b.triangleGradients[j * 4];
            weighted[0] = area * g.x, weighted[1] = area * g.y, weighted[2] = area * g.z, weighted[3] = area * d;
        }
        for (uint32_t corner : slot) {
            if (corner == kNoVertex)
                continue;
            m_attributeQuadrics[corner].add(triangle);
            addGradients(&m_gradients[size_t(corner) * na * 4], m_b.triangleGradients.data());
        }
    }
}

double Simplifier::attributeError(uint32_t vertex, Vec3d p, uint32_t target) const
{
    const size_t na = m_attributeCount;
    if (na == 0)
        return 0.0;
    const uint32_t slot = m_attributeSlot[vertex];
    if (slot == kNoVertex)
        return 0.0;
    const Quadric& q = m_attributeQuadrics[slot];
    if (!(q.w > 0.0))
        return 0.0;
    double r = q.eval(p);
    const double* s = &m_attributes[target * na];
    const double* g = &m_gradients[size_t(slot) * na * 4];
    size_t j = 0;
#ifdef __SSE2__
    // Two attributes' terms at once, each rounded as the scalar loop rounds
    // it, then summed in the same order.
    const __m128d px = _mm_set1_pd(p.x), py = _mm_set1_pd(p.y), pz = _mm_set1_pd(p.z), w = _mm_set1_pd(q.w);
    const __m128d two = _mm_set1_pd(2.0);
    for (; j + 2 <= na; j += 2) {
        const __m128d xy0 = _mm_loadu_pd(g + 4 * j), zd0 = _mm_loadu_pd(g + 4 * j + 2);
        const __m128d xy1 = _mm_loadu_pd(g + 4 * j + 4), zd1 = _mm_loadu_pd(g + 4 * j + 6);
        const __m128d gx = _mm_unpacklo_pd(xy0, xy1), gy = _mm_unpackhi_pd(xy0, xy1);
        const __m128d gz = _mm_unpacklo_pd(zd0, zd1), gd = _mm_unpackhi_pd(zd0, zd1);
        const __m128d value = _mm_add_pd(
            _mm_add_pd(_mm_add_pd(_mm_mul_pd(gx, px), _mm_mul_pd(gy, py)), _mm_mul_pd(gz, pz)), gd);
        const __m128d sv = _mm_loadu_pd(s + j);
        const __m128d term
            = _mm_sub_pd(_mm_mul_pd(_mm_mul_pd(sv, sv), w), _mm_mul_pd(_mm_mul_pd(two, sv), value));
        r += _mm_cvtsd_f64(term);
        r += _mm_cvtsd_f64(_mm_unpackhi_pd(term, term));
    }
#endif
    for (; j < na; ++j) {
        const double* gj = g + 4 * j;
        r += s[j] * s[j] * q.w - 2.0 * s[j] * (gj[0] * p.x + gj[1] * p.y + gj[2] * p.z + gj[3]);
    }
    // Not divided by the area: a change of 1 / weight over a distance d costs
    // about as much as a move by d.
    return std::fabs(r);
}

// Whether half-edge a -> b is open: no opposite between the same positions
// that keeps a or b itself. An opposite between other vertices at both
// positions is a UV seam; one that keeps either end (a pole of a UV sphere,
// where every triangle has its own pole vertex) closes the edge.
bool Simplifier::open(uint32_t a, uint32_t b) const
{
    // An opposite b' -> a' with b' == b has a corner of b whose next is at a's
    // position; one with a' == a has a corner of a whose previous is at b's.
    return !m_adjacency.hasNext(b, m_weld[a]) && !m_adjacency.hasPrev(a, m_weld[b]);
}

bool Simplifier::findSeamPartner(uint32_t from, uint32_t to, uint32_t& seamFrom, uint32_t& seamTo) const
{
    seamFrom = m_wedge[from];
    m_steps += m_adjacency.degree(seamFrom);
    for (uint32_t s = m_adjacency.offsets[seamFrom]; s < m_adjacency.offsets[seamFrom + 1]; ++s) {
        const uint32_t next = m_adjacency.next[s], prev = m_adjacency.prev[s];
        if (m_weld[next] == m_weld[to] && next != to && open(seamFrom, next)) {
            seamTo = next;
            return true;
        }
        if (m_weld[prev] == m_weld[to] && prev != to && open(prev, seamFrom)) {
            seamTo = prev;
            return true;
        }
    }
    return false;
}

bool Simplifier::consider(
    uint32_t from, uint32_t to, bool openEdge, bool weldedOpen, Collapse& collapse) const
{
    collapse = Collapse {from, to};
    switch (m_kinds[from]) {
    case Kind::Manifold:
        break;
    case Kind::Border:
        if (!weldedOpen)
            return false;
        break;
    case Kind::Seam:
        if (!openEdge || weldedOpen || !findSeamPartner(from, to, collapse.seamFrom, collapse.seamTo))
            return false;
        break;
    default:
        return false;
    }
    const Quadric& q = m_positionQuadrics[m_weld[from]];
    collapse.cost = q.w > 0.0 ? std::fabs(q.eval(m_positions[to])) / q.w : 0.0;
    return true;
}

void Simplifier::addAttributeError(Collapse& collapse) const
{
    // Past the limit in position alone the collapse is never made, and its key still sorts it
    // after every one within the limit: the attribute terms would change neither.
    if (static_cast<float>(collapse.cost) > m_limitKey)
        return;
    const Vec3d p = m_positions[collapse.to];
    collapse.cost += attributeError(collapse.from, p, collapse.to);
    if (collapse.seamFrom != kNoVertex)
        collapse.cost += attributeError(collapse.seamFrom, p, collapse.seamTo);
}

void Simplifier::collectCollapses(std::vector<Collapse>& collapses, const std::vector<Collapse>& previous)
{
    collapses.clear();
    auto movable = [&](uint32_t v) {
        return m_kinds[v] == Kind::Manifold || m_kinds[v] == Kind::Border || m_kinds[v] == Kind::Seam;
    };
    // The collapse of half-edge a -> b, if it is the one its edge is weighed from.
    auto find = [&](uint32_t a, uint32_t b, Collapse& collapse) {
        if (!movable(a) && !movable(b))
            return false;
        const uint32_t wa = m_weld[a], wb = m_weld[b];
        const bool onlyManifold = (m_kinds[a] == Kind::Manifold || !movable(a))
            && (m_kinds[b] == Kind::Manifold || !movable(b));
        // An edge between manifold vertices has two sides; other edges need the test below.
        if (onlyManifold && wa > wb)
            return false;
        const bool weldedOpen = !onlyManifold && !welded().hasNext(wb, wa);
        // Every edge once: its lower welded end first, or its only side.
        if (!(wa < wb || weldedOpen))
            return false;
        const bool seamOrBorder = !onlyManifold && open(a, b);
        Collapse backward;
        const bool canForward = consider(a, b, seamOrBorder, weldedOpen, collapse);
        const bool canBackward = consider(b, a, seamOrBorder, weldedOpen, backward);
        if (!canForward || !canBackward) {
            if (canBackward)
                collapse = backward;
            if (canForward || canBackward)
                addAttributeError(collapse);
            return canForward || canBackward;
        }
        // The attribute terms only add: a direction dearer in position alone than the other in
        // full loses without them.
        if (collapse.cost <= backward.cost) {
            addAttributeError(collapse);
            if (backward.cost > collapse.cost)
                return true;
            addAttributeError(backward);
        } else {
            addAttributeError(backward);
            if (collapse.cost > backward.cost) {
                collapse = backward;
                return true;
            }
            addAttributeError(collapse);
        }
        if (collapse.cost <= backward.cost)
            return true;
        collapse = backward;
        return true;
    };
    for (size_t h = 0; h < m_triangles.size(); ++h) {
        uint32_t& found = m_found[h];
        if (found == kNoCollapse)
            continue;
        if (found != kNotFound) {
            const Collapse& same = previous[found];
            found = static_cast<uint32_t>(collapses.size());
            collapses.push_back(same);
            continue;
        }
        const size_t t = h - h % 3;
        Collapse collapse;
        if (!find(m_triangles[h], m_triangles[t + (h - t + 1) % 3], collapse)) {
            found = kNoCollapse;
            continue;
        }
        found = static_cast<uint32_t>(collapses.size());
        collapses.push_back(collapse);
    }
}

bool Simplifier::flips(uint32_t from, uint32_t to, const std::vector<uint32_t>& collapseRemap) const
{
    const Vec3d pf = m_positions[from], pt = m_positions[to];
    m_steps += m_adjacency.degree(from);
    for (uint32_t s = m_adjacency.offsets[from]; s < m_adjacency.offsets[from + 1]; ++s) {
        const uint32_t b = collapseRemap[m_adjacency.next[s]], c = collapseRemap[m_adjacency.prev[s]];
        if (m_weld[b] == m_weld[to] || m_weld[c] == m_weld[to] || m_weld[b] == m_weld[c])
            continue;
        const Vec3d pb = m_positions[b], pc = m_positions[c];
        const Vec3d before = cross(pb - pf, pc - pf), after = cross(pb - pt, pc - pt);
        if (dot(before, before) > 0.0 && dot(before, after) <= 0.0)
            return true;
    }
    return false;
}

const std::vector<uint32_t>& Simplifier::sortedOrder()
{
    // Stable radix sort of the keys in three digits: equal keys keep their order. Each key travels
    // with its index in the low half, so every digit pass reads one array front to back; a digit
    // all keys share moves nothing and is skipped.
    constexpr int kDigitBits[3] = {11, 11, 10};
    const size_t count = m_keys.size();
    m_keyScratch.resize(count);
    uint32_t histogram[3][1 << 11] = {};
    for (uint64_t key : m_keys) {
        const uint32_t cost = uint32_t(key >> 32);
        ++histogram[0][cost & 0x7ff], ++histogram[1][(cost >> 11) & 0x7ff], ++histogram[2][cost >> 22];
    }
    int shift = 32;
    for (int digit = 0; digit < 3; ++digit) {
        const uint32_t mask = (1u << kDigitBits[digit]) - 1;
        uint32_t* offsets = histogram[digit];
        const uint64_t first = m_keys.empty() ? 0 : m_keys[0];
        if (offsets[(first >> shift) & mask] != count) {
            uint32_t sum = 0;
            for (uint32_t d = 0; d <= mask; ++d)
                sum += std::exchange(offsets[d], sum);
            for (uint64_t key : m_keys)
                m_keyScratch[offsets[(key >> shift) & mask]++] = key;
            m_keys.swap(m_keyScratch);
        }
        shift += kDigitBits[digit];
    }
    m_order.resize(count);
    for (size_t i = 0; i < count; ++i)
        m_order[i] = uint32_t(m_keys[i]);
    return m_order;
}

size_t Simplifier::collapsePass(const std::vector<Collapse>& collapses)
{
    // Cheapest first, ties in the order found: the bits of a non-negative
    // float sort as the float does.
    m_keys.resize(collapses.size());
    for (size_t i = 0; i < collapses.size(); ++i) {
        const float cost = static_cast<float>(collapses[i].cost);
        uint32_t bits;
        std::memcpy(&bits, &cost, sizeof bits);
        m_keys[i] = uint64_t(bits) << 32 | i;
    }
    const std::vector<uint32_t>& order = sortedOrder();
    const size_t triangleGoal = (m_triangles.size() - m_request.targetIndexCount) / 3;
    // An interior collapse removes two triangles.
    const size_t goalIndex = std::min(triangleGoal / 2, order.size() - 1);
    const double errorGoal = collapses[order[goalIndex]].cost * kPassErrorSlack;

    const size_t n = m_original.size();
    const size_t na = m_attributeCount;
    std::vector<uint32_t>& collapseRemap = m_collapseRemap;
    collapseRemap.resize(n);
    std::iota(collapseRemap.begin(), collapseRemap.end(), 0u);
    std::vector<uint8_t>& touched = m_touched;
    touched.assign(n, 0);
    size_t removed = 0, made = 0;
    auto mergeAttributes = [&](uint32_t from, uint32_t to) {
        // A target that never moves itself keeps no attribute quadric.
        if (na == 0 || m_attributeSlot[to] == kNoVertex)
            return;
        m_attributeQuadrics[m_attributeSlot[to]].add(m_attributeQuadrics[m_attributeSlot[from]]);
        addGradients(&m_gradients[size_t(m_attributeSlot[to]) * na * 4],
            &m_gradients[size_t(m_attributeSlot[from]) * na * 4]);
    };
    for (uint32_t index : order) {
        const Collapse& c = collapses[index];
        // A cost that is not a number (non-finite positions or attributes) ends the pass like one past the limit.
        if (!(c.cost <= m_limit))
            break;
        if (c.cost > errorGoal && removed > triangleGoal / 10)
            break;
        const uint32_t wf = m_weld[c.from], wt = m_weld[c.to];
        if (touched[wf] || touched[wt])
            continue;
        const bool seam = c.seamFrom != kNoVertex;
        if (flips(c.from, c.to, collapseRemap) || (seam && flips(c.seamFrom, c.seamTo, collapseRemap)))
            continue;
        collapseRemap[c.from] = c.to;
        mergeAttributes(c.from, c.to);
        if (seam) {
            collapseRemap[c.seamFrom] = c.seamTo;
            mergeAttributes(c.seamFrom, c.seamTo);
        }
        m_positionQuadrics[wt].add(m_positionQuadrics[wf]);
        touched[wf] = touched[wt] = 1;
        removed += m_kinds[c.from] == Kind::Border ? 1 : 2;
        m_error = std::max(m_error, c.cost);
        ++made;
        if (removed >= triangleGoal)
            break;
    }
    if (made == 0)
        return 0;
    // A half-edge between welded vertices no collapse touched keeps its costs, its seam partner
    // and whether it is open, so what was found for it stands.
    size_t kept = 0;
    for (size_t t = 0; t < m_triangles.size(); t += 3) {
        const uint32_t a = collapseRemap[m_triangles[t]], b = collapseRemap[m_triangles[t + 1]],
                       c = collapseRemap[m_triangles[t + 2]];
        const uint32_t wa = m_weld[a], wb = m_weld[b], wc = m_weld[c];
        if (wa == wb || wb == wc || wa == wc)
            continue;
        m_found[kept] = touched[wa] || touched[wb] ? kNotFound : m_found[t];
        m_found[kept + 1] = touched[wb] || touched[wc] ? kNotFound : m_found[t + 1];
        m_found[kept + 2] = touched[wc] || touched[wa] ? kNotFound : m_found[t + 2];
        m_triangles[kept++] = a, m_triangles[kept++] = b, m_triangles[kept++] = c;
    }
    m_triangles.resize(kept);
    m_found.resize(kept);
    return made;
}

MeshSimplifyResult Simplifier::run()
{
    const MeshSimplifyRequest& r = m_request;
    MeshSimplifyResult result;
    if (r.indexCount % 3 != 0 || r.targetIndexCount >= r.indexCount || !r.indices || !r.positions) {
        if (r.indices)
            result.indices.assign(r.indices, r.indices + r.indexCount);
        return result;
    }
    const double limit = std::max(0.0, double(r.targetError));
    m_limit = limit * limit;
    m_limitKey = static_cast<float>(m_limit);
    gatherVertices();
    classify();
    // Where no vertex may move, no collapse is weighed: the attributes are not even read.
    if (m_anyMovable) {
        gatherAttributes();
        buildQuadrics();
    }
    std::vector<Collapse>&collapses = m_b.collapses, &previous = m_b.previous;
    if (m_anyMovable) {
        collapses.clear();
        collapses.reserve(m_triangles.size());
        previous.reserve(m_triangles.size());
        m_found.assign(m_triangles.size(), kNotFound);
    }
    // classify() left the adjacency of the first pass built.
    for (bool first = true; m_anyMovable && m_triangles.size() > r.targetIndexCount; first = false) {
        if (!first) {
            buildAdjacency();
        }
        collapses.swap(previous);
        collectCollapses(collapses, previous);
        if (collapses.empty() || collapsePass(collapses) == 0)
            break;
    }
    result.indices.reserve(m_triangles.size());
    for (uint32_t v : m_triangles)
        result.indices.push_back(m_original[v]);
    result.error = static_cast<float>(std::sqrt(m_error));
    result.adjacencySteps = m_steps;
    return result;
}

} // namespace

MeshSimplifyResult simplifyWithAttributes(const MeshSimplifyRequest& request)
{
    return Simplifier(request).run();
}

} // namespace MeshSimplifier

} // namespace Solvarin
