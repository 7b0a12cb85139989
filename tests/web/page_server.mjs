// The page on 127.0.0.1, as a static host serves it: each file of FOLDER
// with its type (application/wasm for the wasm), 404 for anything else.
// `beside` names, for a path's first part, another folder that holds it
// (the recordings/ that #play= names, say).
//
//   const {server, base} = await servePage(folder, {recordings: dir});  // dir/recordings/...
import fs from "node:fs";
import http from "node:http";
import path from "node:path";

const types = {".html": "text/html; charset=utf-8", ".js": "text/javascript", ".css": "text/css",
  ".wasm": "application/wasm", ".png": "image/png", ".txt": "text/plain; charset=utf-8"};

export async function servePage(folder, beside = {}) {
  const server = http.createServer((req, res) => {
    const name = decodeURIComponent(new URL(req.url, "http://x").pathname).replace(/^\/+/, "") || "index.html";
    const first = name.split("/")[0];
    const from = Object.hasOwn(beside, first) ? beside[first] : folder;
    const file = path.join(from, path.normalize(name));
    if (!file.startsWith(from) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
      res.writeHead(404);
      res.end();
      return;
    }
    res.writeHead(200, {"Content-Type": types[path.extname(file)] || "application/octet-stream"});
    fs.createReadStream(file).pipe(res);
  });
  await new Promise((r) => server.listen(0, "127.0.0.1", r));
  return {server, base: `http://127.0.0.1:${server.address().port}/`};
}
