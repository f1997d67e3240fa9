// A byte-for-byte bridge: every connection to the server is joined to a new
// connection to `target` (net.connect's options: a port and host, or a path).
import net from 'node:net';

export function bridgeTo(target) {
  return net.createServer((client) => {
    const upstream = net.connect(target);
    client.pipe(upstream).pipe(client);
    const end = () => {
      client.destroy();
      upstream.destroy();
    };
    client.on('error', end);
    upstream.on('error', end);
  });
}
