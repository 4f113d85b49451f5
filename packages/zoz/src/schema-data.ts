// The schema as data, apart from its identity: only what reads the schema pays for loading it.
import schemaJson from './generated/zoz.schema.json';

/** The schema as data. Treat as read-only. */
export const zozSchema: Readonly<Record<string, unknown>> = schemaJson as Record<string, unknown>;
