// The page's settings writes to the database, their code loaded at the first
// write: writes need a sync code and the sync, which start after the first
// frame. Calls made before the code is in run in order once it is.
import type { SettingsSync } from "./settingsSync";

const settingsSync = () => import("./settingsSync");

export const saveSettingsToDatabase: SettingsSync["saveSettingsToDatabase"] = (syncCode, settings, platform) =>
  settingsSync().then((loaded) => loaded.saveSettingsToDatabase(syncCode, settings, platform));

export const syncAllSettingsToDatabase: SettingsSync["syncAllSettingsToDatabase"] = (syncCode, platform) =>
  settingsSync().then((loaded) => loaded.syncAllSettingsToDatabase(syncCode, platform));
