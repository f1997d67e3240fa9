import { randomBytes } from "node:crypto";
import { beforeAll, beforeEach, describe, expect, it } from "vitest";
import { readFileSync } from "node:fs";
import { decryptText, encryptText } from "../app/sync/encryption";
import { cloudExec, cloudQuery, cloudUrl, sqlLiteral } from "./cloud";
import { pageSuite } from "./harness";

const run = randomBytes(4).toString("hex");
// The test stand-in runs with the development secret; its public key is the page's default.
const anonKey = /^Q7_ANON_KEY=(.+)$/m.exec(readFileSync(new URL("../../cloud/local/dev.env", import.meta.url), "utf8"))![1].trim();
const password = "page-test-password";
const adminEmail = `console-admin-${run}@example.test`;
const plainEmail = `console-user-${run}@example.test`;

const suite = pageSuite();
const { page } = suite;
const remoteRequests: string[] = [];

function createAccount(email: string, admin: boolean) {
  const [{ id }] = cloudQuery<{ id: string }>(`SELECT auth.q7_create_user(${sqlLiteral(email)}, ${sqlLiteral(password)}) AS id`);
  if (admin) cloudExec(`INSERT INTO public."Q7_admin_users" (user_id) VALUES (${sqlLiteral(id)})`);
}

function randomCode(groups: number): string {
  const alphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  const chars = Array.from(randomBytes(groups * 4), (b) => alphabet[b % 32]).join("");
  return chars.match(/.{4}/g)!.join("-");
}

beforeAll(() => {
  createAccount(adminEmail, true);
  createAccount(plainEmail, false);
  page.on("request", (request) => {
    const url = new URL(request.url());
    if (url.origin !== suite.url && url.origin !== cloudUrl) remoteRequests.push(request.url());
  });
});
beforeEach(async () => {
  await page.goto(`${suite.url}/admin/login`);
  await page.evaluate(() => localStorage.clear());
});

async function signIn(email: string) {
  await page.goto(`${suite.url}/admin/login`);
  await page.getByLabel("Email Address").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign In" }).click();
}

describe("admin console in a browser", () => {
  it("sends a signed-out visitor of every console route to the sign-in page", async () => {
    for (const route of ["/admin", "/admin/users", "/admin/vanity-sync-codes"]) {
      await page.goto(`${suite.url}${route}`);
      await page.waitForURL(`${suite.url}/admin/login`);
      await page.getByRole("heading", { name: "Admin Login" }).waitFor();
    }
  });

  it("signs a non-admin out again after a correct password", async () => {
    await signIn(plainEmail);
    await expect.poll(() => page.locator("[data-login-error]").textContent()).toContain("You don't have admin privileges");
    expect(await page.getByLabel("Email Address").inputValue()).toBe(plainEmail);
    await page.goto(`${suite.url}/admin`);
    await page.waitForURL(`${suite.url}/admin/login`);
  });

  it("refuses a wrong password with its message", async () => {
    await page.getByLabel("Email Address").fill(adminEmail);
    await page.getByLabel("Password").fill("not the password");
    await page.getByRole("button", { name: "Sign In" }).click();
    await expect.poll(() => page.locator("[data-login-error]").textContent()).toContain("Invalid email or password");
  });

  it("lets an admin see the counts and accounts and rename a code that a device then reads", async () => {
    const oldCode = randomCode(4);
    const newCode = randomCode(2);
    const device = `windows_${Date.now()}_pagetest`;
    const text = await encryptText("Milk from the console test", oldCode);
    cloudExec(`INSERT INTO q7_private.sync_codes (code) VALUES (${sqlLiteral(oldCode)});
      INSERT INTO q7_private.device_links (device_id, sync_code) VALUES (${sqlLiteral(device)}, ${sqlLiteral(oldCode)});
      INSERT INTO public."Q7_tasks" (client_id, sync_code, device_id, text, text_encrypted)
        VALUES (${sqlLiteral(`task_${run}`)}, ${sqlLiteral(oldCode)}, ${sqlLiteral(device)}, '[ENCRYPTED]', ${sqlLiteral(text)})`);

    await signIn(adminEmail);
    await page.waitForURL(`${suite.url}/admin`);
    await page.getByText("Total Tasks").waitFor();
    const [{ n }] = cloudQuery<{ n: number }>('SELECT count(*)::int AS n FROM public."Q7_tasks" WHERE deleted = false');
    await expect.poll(() => page.getByTestId("total-tasks").textContent()).toBe(n.toLocaleString("en-US"));

    // The narrow window shows the menu button instead of the sidebar.
    await page.getByRole("button", { name: "Open menu" }).click();
    await page.getByRole("link", { name: "Users" }).click();
    await page.waitForURL(`${suite.url}/admin/users`);
    await page.getByPlaceholder("Search users by email...").fill(`CONSOLE-ADMIN-${run.toUpperCase()}`);
    await expect.poll(() => page.locator("[data-user-email]").evaluateAll((rows) => rows.map((r) => r.getAttribute("data-user-email")))).toEqual([adminEmail]);

    await page.getByRole("button", { name: "Open menu" }).click();
    await page.getByRole("link", { name: "Vanity Sync Codes" }).click();
    await page.waitForURL(`${suite.url}/admin/vanity-sync-codes`);
    await page.getByLabel("Aktueller Sync Code").pressSequentially(oldCode.replace(/-/g, "").toLowerCase());
    await page.getByLabel("Neuer Vanity Sync Code").pressSequentially(newCode);
    expect(await page.getByLabel("Aktueller Sync Code").inputValue()).toBe(oldCode);
    await page.getByRole("button", { name: "Sync Code ändern" }).click();
    const box = page.locator("[data-result=success]");
    await box.waitFor();
    expect(await box.textContent()).toContain(`Neuer Code: ${newCode}`);
    expect(await box.textContent()).toContain("Tasks aktualisiert: 1");
    expect(await box.textContent()).toContain("Geräte aktualisiert: 1");

    // A second rename of the old code is refused, and the console stays usable.
    await page.getByLabel("Aktueller Sync Code").fill(oldCode);
    await page.getByLabel("Neuer Vanity Sync Code").fill(randomCode(2));
    await page.getByRole("button", { name: "Sync Code ändern" }).click();
    await expect.poll(() => page.locator("[data-result=error]").textContent()).toContain("Sync code not found");

    // Another device links with the new code and reads its task, as the page's client does.
    const asDevice = (path: string, init: RequestInit = {}) =>
      fetch(`${cloudUrl}${path}`, {
        ...init,
        headers: { apikey: anonKey, Authorization: `Bearer ${anonKey}`, "Content-Type": "application/json", "x-sync-code": newCode },
      }).then((r) => r.json());
    const link = await asDevice("/rest/v1/rpc/link_device_to_sync_code", {
      method: "POST",
      body: JSON.stringify({ p_sync_code: newCode, p_device_id: "windows_1_other", p_ip_address: null, p_user_agent: null }),
    });
    expect(link.success).toBe(true);
    const rows: { text_encrypted: string }[] = await asDevice(`/rest/v1/Q7_tasks?select=text_encrypted&sync_code=eq.${encodeURIComponent(newCode)}`);
    expect(await Promise.all(rows.map((r) => decryptText(r.text_encrypted, newCode)))).toEqual(["Milk from the console test"]);

    await page.getByRole("button", { name: "Open menu" }).click();
    await page.getByTitle("Logout").click();
    await page.waitForURL(`${suite.url}/admin/login`);
  });

  it("loads no script from another host", () => {
    expect(remoteRequests).toEqual([]);
  });
});
