import { useEffect, useRef } from 'preact/hooks';

/**
 * False once the component is gone. A screen that is left lets its calls run
 * to the end but drops their results and the reloads that would follow.
 */
export function useAlive(): { current: boolean } {
  const alive = useRef(true);
  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
    };
  }, []);
  return alive;
}
