export { SettingsMenu } from "./SettingsMenu";
export type { SettingsMenuProps } from "./SettingsMenu";
export * from "./displaySettings";
export { saveSettingsToDatabase, syncAllSettingsToDatabase, createSettingsSync } from "./settingsSync";
export type { UserSettings, SettingsSync, SettingsTable } from "./settingsSync";
