import { describe, expect, it } from "vitest";
import { pageSuite } from "./harness";
import { feedbackReceived, freshTaskPage } from "./taskPage";

const suite = pageSuite();
const { page } = suite;

const dialog = () => page.locator("[data-help-dialog]");
const arrow = (side: "left" | "right") => page.getByRole("button", { name: `Scroll tabs ${side}` });

describe("help and feedback in the browser", () => {
  it("the encryption row of the settings menu opens the data-protection tab", async () => {
    await freshTaskPage(page, suite.url);
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("menuitem", { name: "AES-256 / E2EE encrypted" }).click();
    await dialog().waitFor();
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("Data Protection");
    await page.keyboard.press("Escape");
    await dialog().waitFor({ state: "detached" });
    // The menu stays open under the dialog (no item closes it).
    await page.keyboard.press("Escape");
    await page.locator("[data-settings-menu]").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Help" }).click();
    expect(await page.getByRole("tab", { selected: true }).textContent()).toBe("Data Protection");
    await page.keyboard.press("Escape");
  });

  it("a narrow window shows the right arrow first, and only the left one at the end", async () => {
    await page.setViewportSize({ width: 360, height: 640 });
    try {
      await freshTaskPage(page, suite.url);
      await page.getByRole("button", { name: "Help" }).click();
      await dialog().waitFor();
      await arrow("right").waitFor();
      expect(await arrow("left").count()).toBe(0);
      for (let i = 0; i < 10 && (await arrow("right").count()) > 0; i += 1) {
        await arrow("right").click();
        await page.waitForTimeout(400);
      }
      expect(await arrow("right").count()).toBe(0);
      await arrow("left").waitFor();
      await page.keyboard.press("Escape");
    } finally {
      await page.setViewportSize({ width: 420, height: 720 });
    }
  });

  it("feedback reaches the stand-in, thanks, and comes back empty", async () => {
    const message = `Feedback from the page test ${Date.now()}`;
    await freshTaskPage(page, suite.url);
    await page.getByRole("button", { name: "Help" }).click();
    await page.getByRole("tab", { name: "Feedback" }).click();
    await page.getByRole("button", { name: "Send Feedback" }).click();
    for (const text of ["Name is required", "Email is required", "Message is required"]) {
      await page.getByText(text).waitFor();
    }
    await page.getByLabel("Name").fill("Page Test");
    await page.getByLabel("Email").fill("page@example.test");
    await page.getByLabel("Message").fill(message);
    await page.getByRole("button", { name: "Send Feedback" }).click();
    await page.getByText("Thank you for your feedback!").waitFor();
    expect(feedbackReceived()).toContainEqual({
      name: "Page Test",
      email: "page@example.test",
      message,
    });
    await page.getByRole("button", { name: "Send Feedback" }).waitFor({ timeout: 6_000 });
    expect(await page.getByLabel("Message").inputValue()).toBe("");
  });

  it("a refused reply and a network failure show their texts, fields kept", async () => {
    await freshTaskPage(page, suite.url);
    await page.getByRole("button", { name: "Help" }).click();
    await page.getByRole("tab", { name: "Feedback" }).click();
    await page.getByLabel("Name").fill("Page Test");
    await page.getByLabel("Email").fill("page@example.test");
    await page.getByLabel("Message").fill("The server will refuse this one");
    await page.route("**/api/feedback", (route) =>
      route.fulfill({ status: 500, contentType: "text/html", body: "<html><body>Bad gateway</body></html>" }),
    );
    await page.getByRole("button", { name: "Send Feedback" }).click();
    await page.getByText("Failed to send feedback. Please try again.").waitFor();
    await page.unroute("**/api/feedback");
    await page.route("**/api/feedback", (route) => route.abort("connectionrefused"));
    await page.getByRole("button", { name: "Send Feedback" }).click();
    await page.getByText("Network error. Please check your connection and try again.").waitFor();
    await page.unroute("**/api/feedback");
    expect(await page.getByLabel("Message").inputValue()).toBe("The server will refuse this one");
  });
});
