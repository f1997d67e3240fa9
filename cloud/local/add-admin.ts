// Makes an admin account of the local stand-in (there is no open sign-up).
// Usage: scripts/cloud-add-admin EMAIL, password on standard input.
import { readFileSync } from "node:fs";
import pg from "pg";

const email = process.argv[2] ?? "";
const password = readFileSync(0, "utf8").replace(/\r?\n$/, "");
if (!/^[^\s@]+@[^\s@]+\.[^\s@]+$/.test(email) || password.length < 8) {
  process.stderr.write("usage: cloud-add-admin EMAIL (password of at least 8 characters on standard input)\n");
  process.exit(2);
}
const client = new pg.Client({
  host: process.env.Q7_PG_HOST,
  port: Number(process.env.Q7_PG_PORT),
  database: process.env.Q7_PG_DATABASE ?? "q7",
  user: "postgres",
});
await client.connect();
try {
  await client.query("BEGIN");
  const r = await client.query<{ id: string }>("SELECT auth.q7_create_user($1, $2) AS id", [email, password]);
  await client.query('INSERT INTO public."Q7_admin_users" (user_id) VALUES ($1)', [r.rows[0].id]);
  await client.query("COMMIT");
  process.stdout.write(`admin account ${email} created\n`);
} catch (e) {
  await client.query("ROLLBACK");
  process.stderr.write(`could not create the account: ${(e as Error).message}\n`);
  process.exitCode = 1;
} finally {
  await client.end();
}
