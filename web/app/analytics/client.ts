// The analytics service's browser client behind a small interface. The
// client is bundled from npm in its core build, which loads no further
// script from anywhere; its requests go to the configured ingestion host.

export type Properties = Record<string, unknown>;

export interface AnalyticsClientConfig {
  apiHost: string;
  /** Applied to every event and profile update just before it is sent. */
  beforeSend: (properties: Properties) => Properties;
}

export interface AnalyticsClient {
  init(token: string, config: AnalyticsClientConfig): void;
  register(properties: Properties): void;
  identify(distinctId: string): void;
  getDistinctId(): string | undefined;
  track(event: string, properties?: Properties): void;
  setProfile(properties: Properties): void;
  setProfileOnce(properties: Properties): void;
}

interface Sendable {
  properties?: Properties;
  $set?: Properties;
  $set_once?: Properties;
}

function scrubItem(item: unknown, beforeSend: AnalyticsClientConfig["beforeSend"]): unknown {
  if (typeof item !== "object" || item === null) return item;
  const sendable = item as Sendable;
  for (const key of ["properties", "$set", "$set_once"] as const) {
    const value = sendable[key];
    if (value && typeof value === "object") sendable[key] = beforeSend(value);
  }
  return sendable;
}

/** Loads the service's core client (its own chunk, off the first paint). */
export async function loadServiceClient(): Promise<AnalyticsClient> {
  const { default: mixpanel } = await import("mixpanel-browser/dist/mixpanel-core.cjs.js");
  return {
    init(token, config) {
      mixpanel.init(token, {
        api_host: config.apiHost,
        persistence: "localStorage",
        debug: false,
        track_pageview: false,
        autocapture: false,
        record_sessions_percent: 0,
        hooks: {
          before_send_events: (item: unknown) => scrubItem(item, config.beforeSend),
          before_send_people: (item: unknown) => scrubItem(item, config.beforeSend),
        },
      } as Parameters<typeof mixpanel.init>[1]);
    },
    register: (properties) => mixpanel.register(properties),
    identify: (distinctId) => mixpanel.identify(distinctId),
    getDistinctId: () => {
      const id: unknown = mixpanel.get_distinct_id();
      return typeof id === "string" ? id : undefined;
    },
    track: (event, properties) => mixpanel.track(event, properties),
    setProfile: (properties) => mixpanel.people.set(properties),
    setProfileOnce: (properties) => mixpanel.people.set_once(properties),
  };
}
