package com.example;
import java.util.List;
public abstract class Main<T> extends Object implements Runnable, Comparable<Main<T>> {
    private static final int MAX = 10;
    interface Listener { void onEvent(String s); }
    public Main(int x) throws java.io.IOException { super(); init(x); }
    public void run() { List<String> l = new java.util.ArrayList<>(); compute(l); }
    protected static <E> E pick(E[] a) { return a[0]; }
    Class<?> k = int.class; Object o = new int[5];
    boolean b = o instanceof String;
    class Inner { void m() { Runnable r = new Runnable() { public void run() { start(); } }; } }
    @Override public int compareTo(Main<T> o) { return 0; }
}
enum Color { RED, GREEN; Color() {} }
