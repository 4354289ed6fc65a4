// The reference simplifier on the mesh of bench_MeshSimplify (a wavy 100 x 100 quad terrain, 60,000
// indices), with the render mesh reduction's attributes, weights, target and error. Run by hand, never by
// CI:
//   mkdir -p /tmp/mo && cd /tmp/mo && npm install meshoptimizer
//   node bench/mesh_simplify_reference.mjs /tmp/mo/node_modules/meshoptimizer
import { join } from 'path';
import { pathToFileURL } from 'url';

const { MeshoptSimplifier } = await import(pathToFileURL(join(process.argv[2], 'index.js')));
await MeshoptSimplifier.ready;

const quads = 100;
const positions = [], attributes = [], indices = [];
const f = Math.fround;
for (let i = 0; i <= quads; ++i)
    for (let j = 0; j <= quads; ++j) {
        const u = f(j / quads), v = f(i / quads);
        const x = f(10 * u - 5), z = f(10 * v - 5);
        const y = 0.4 * Math.sin(1.3 * x) * Math.cos(0.9 * z);
        const dx = 0.4 * 1.3 * Math.cos(1.3 * x) * Math.cos(0.9 * z);
        const dz = -0.4 * 0.9 * Math.sin(1.3 * x) * Math.sin(0.9 * z);
        const length = Math.sqrt(dx * dx + 1 + dz * dz);
        positions.push(x, y, z);
        attributes.push(-dx / length, 1 / length, -dz / length, 4 * u, 4 * v, u, v);
    }
for (let i = 0; i < quads; ++i)
    for (let j = 0; j < quads; ++j) {
        const a = i * (quads + 1) + j, b = a + 1, c = a + quads + 1, d = c + 1;
        indices.push(a, c, b, b, c, d);
    }
const I = new Uint32Array(indices), P = new Float32Array(positions), A = new Float32Array(attributes);
const weights = [0.35, 0.35, 0.35, 0.5, 0.5, 0.8, 0.8];
const target = 3 * Math.floor(Math.floor(f(0.25 * I.length)) / 3);

const times = [];
let result;
for (let run = 0; run < 25; ++run) {
    const start = process.hrtime.bigint();
    result = MeshoptSimplifier.simplifyWithAttributes(I, P, 3, A, 7, weights, null, target, 0.01, ['LockBorder']);
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
}
times.sort((a, b) => a - b);
console.log(`reference simplifyWithAttributes: ${I.length} -> ${result[0].length} indices, error ${result[1].toFixed(5)}, ` +
    `median ${times[12].toFixed(2)} ms (min ${times[0].toFixed(2)}, max ${times[24].toFixed(2)}) over 25 runs`);
