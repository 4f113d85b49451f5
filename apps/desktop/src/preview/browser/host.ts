// The host's preview-copy commands over the command channel; each file goes as one raw-bytes request.
import { invoke, invokeRaw } from '../../native';
import type { PreviewCopyHost } from './copy';

export const previewCopyHost: PreviewCopyHost = {
  begin: () => invoke('preview_browser_begin'),
  write: async (session, path, bytes) => {
    await invokeRaw('preview_browser_write', bytes, {
      'x-preview-session': session,
      'x-preview-path': encodeURIComponent(path),
    });
  },
  open: async (session) => {
    await invoke('preview_browser_open', { session });
  },
};
