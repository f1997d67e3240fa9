import { startStaticServer, openBrowser } from "./harness";
import { test } from "vitest";
test("smoke", async () => {
  const server = await startStaticServer();
  const b = await openBrowser();
  b.page.on("console", (m) => console.log("console:", m.type(), m.text()));
  b.page.on("pageerror", (e) => console.log("pageerror:", e.message));
  await b.page.goto(server.url + "/");
  await b.page.waitForTimeout(1000);
  await b.page.fill("input[data-task-input]", "hello world example.com");
  await b.page.press("input[data-task-input]", "Enter");
  await b.page.waitForTimeout(300);
  console.log(await b.page.evaluate(() => localStorage.getItem("tasks")));
  console.log(await b.page.evaluate(() => document.body.innerText));
  await b.page.screenshot({ path: "/tmp/shot1.png" });
  await b.close();
  await server.close();
});
