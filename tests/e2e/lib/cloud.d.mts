export declare const cloudUrl: string;
export declare function sqlLiteral(value: unknown): string;
export declare function cloudQuery<T = Record<string, unknown>>(selectSql: string): T[];
export declare function cloudExec(sql: string): void;
export declare function newSyncCode(): string;
