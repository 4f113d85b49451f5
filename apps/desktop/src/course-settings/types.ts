// What the workspace is handed by the window.
import type { JsonObject, ProjectStore } from '@dunmarrow/ops';

/** An image asset's address for a thumbnail or the player preview, or null when it cannot be read. */
export type AssetResolver = (asset: JsonObject) => Promise<string | null>;

/** Opens a new course held in a memory store; false when the author declined (unsaved work). */
export type OpenCourse = (project: { store: ProjectStore; name: string }) => Promise<boolean>;
