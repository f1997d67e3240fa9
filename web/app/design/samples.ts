export interface SampleTask {
  id: string;
  text: string;
  isPinned: boolean;
}

export const DEMO_TASKS: SampleTask[] = [
  { id: "1", text: "Buy groceries", isPinned: false },
  { id: "2", text: "Call dentist", isPinned: false },
  { id: "3", text: "Finish report", isPinned: false },
];

export const SAMPLE_CODE = "ABC123";
